// The lessons of training level 1 (game level 2): blocking, locking on, sword
// attacks and combos, breaking a lock, the raven.
#include "camera/camera.h"
#include "char/engObj3D.h"
#include "collis/mscai.h"
#include "flow/game.h"
#include "flow/training.h"
#include "obj/path.h"
#include "pad/pad.h"
#include "player/player.h"
#include "player/spirit.h"
#include "player/vuduve_hooks.h"
#include "player/vuduve_internal.h"
#include "script/frontend.h"

namespace {

// These numbers are compared with the player's current animation. kAnimBlock is also used to look
// up the block's frame count, so the animation tested and the one measured have to stay the same.
// The combo numbers each serve one success predicate near the end of the file.
enum : u32 { kAnimBlock = 230, kAnimFCombo = 303, kAnimFM1Combo = 369, kAnimFM1M2Combo = 368 };

// Looked up from the handle on every call rather than kept. Callers treat a null result as
// possible and test it before use, and new callers must do the same.
Player* player() { return vuduve_playerOf(gPlayer1Handle); }
Camera* camera() { return game.cameraManager.getCamera(); }

u32 lockedCount() { return training_getLockedCnt(); }

// The handle is tested as well as the camera: with no player handle, a camera without a target
// would compare null with null and count as following the player.
bool cameraFollowsPlayer() {
    const Camera* c = camera();
    return c && gPlayer1Handle && c->target == gPlayer1Handle;
}

// The dummy of lock group 0 was hit while the combo's animation plays.
bool comboHit(u32 anim) { return vuduveLockedDummyHit(0) && training_currAnim() == anim; }

// The state of the player's first raven; false without one.
bool firstRavenIn(eRavenState s) {
    const Player* p = player();
    ObjHandle* h = p ? p->getSpirit(0) : nullptr;
    // A handle may be there without an object, so both are tested before the cast. The cast itself
    // is unchecked and relies on getSpirit giving handles to Spirit objects.
    return h && h->obj && static_cast<const Spirit*>(h->obj)->state == s;
}

// The success actions most steps share: buttons none, freeze, stop walk, the
// line stopped, counter A 0, next step.
void hitSucceeded(Lesson& l) {
    training_buttonsNone();
    training_freezeAndStop();
    l.stopLineAndAdvance();
}

// Step 0 of the defence lesson: the player at his start, the camera behind
// him, his motion stopped, the sword drawn, every button but the always
// allowed ones off and no locks.
void defenceSetUp() {
    Player* p = player();
    if (p) p->setCreationPosAndFacing(8.95f, 10.026f, -56.04f, -1.57f);
    if (Camera* c = camera()) {
        c->setMode(11, true);
        c->allowLockMode(false);
        const LevelStartInfo& info = game.levelManager.startInfo;
        const Point4d& at = info.cameraStart;
        const Point4d& look = info.cameraStartLookAt;
        // All six coordinates at exactly zero are taken as "no camera start given", and the camera
        // is then left as mode 11 set it. A single nonzero coordinate in either point is enough to
        // use both. The w components are not looked at.
        const bool zero = at.x == 0.0f && at.y == 0.0f && at.z == 0.0f && look.x == 0.0f && look.y == 0.0f &&
                          look.z == 0.0f;
        if (!zero) c->resetStationaryMode(&at, &look, 5.0f);
    }
    if (p) {
        p->backpack.KillMotion();
        EngObjBase* m = p->model;
        // The kind is tested first because the cast to EngObj3D is valid only for a character
        // model. The backpack's motion is stopped by its own call, so both calls are needed.
        if (m && m->objectKind == EngObjBase::kKindCharacter) static_cast<EngObj3D*>(m)->killMotion();
        p->setWeaponType(kWeaponSword, false);
    }
    training_buttonsNone();
    training_freezeAndStop();
    training_rStick(false);
    // The limit of 0 holds until step 1 of the sword lesson raises it to 3.
    vuduveMaxLock(0);
}

}  // namespace

// ---- the defence lesson -------------------------------------------------------------------

void trainer1Thread_PracticeDefense() {
    training_checkCheat();
    Lesson l;
    // One call does the work of one step. A case that breaks without moving the step is run again
    // on the next call, which is how the lesson waits without blocking. The Lesson object is a
    // local built anew each time, so the step, timer and counters it works on have to outlive it.
    switch (l.step()) {
    case 0:
        defenceSetUp();
        l.advance();
        break;
    case 1:
        l.setCounter(kTrainA, 0.0f);
        l.setTimer(0.0f);
        l.advance();
        break;
    case 2: l.advance(); break;
    case 3:
        l.setTimer(0.0f);
        l.say(1);
        break;
    case 4:
        // The arguments are the counter that tracks this instruction, the time limit in seconds,
        // the set-up that allows the button, and the success test. Step 3 has zeroed the timer
        // beforehand.
        switch (l.instruction(kTrainA, 14.0f, [] { training_buttons(kBtnR1); }, training1_defending)) {
        case kInstructionPassed:
            training_stopDialogue();
            l.sleep(50);
            l.advance();
            break;
        case kInstructionTimedOut: l.setStep(3); break;
        default: break;
        }
        break;
    case 5:
        training_buttonsNone();
        if (training_idleOrFast()) l.say(2);
        break;
    case 6:
        l.setCounter(kTrainA, 0.0f);
        l.setTimer(0.0f);
        l.advance();
        break;
    case 7: l.speechWait(); break;
    default: l.terminate(); break;
    }
}

// ---- the sword lesson ---------------------------------------------------------------------

void trainer1Thread_PracticeSword() {
    training_checkCheat();
    Lesson l;
    // Steps mostly come in pairs: one zeroes the timer and speaks, the next waits for the action.
    // On a time-out, setStep goes back so that the preparing step runs again, while sayStay speaks
    // but keeps the step, leaving that preparation untouched.
    switch (l.step()) {
    case 0:
        vuduveMaxLock(0);
        l.setCounter(kTrainA, 0.0f);
        l.setTimer(0.0f);
        training_buttonsNone();
        l.say(3);
        break;
    case 1:
        switch (l.instruction(
            kTrainA, 28.0f,
            [] {
                // The limit of 3 matches the count of exactly 3 that lets the step pass; a lower
                // limit would leave the step waiting for a count it cannot reach. Step 16 pairs
                // the two in the same way with 2.
                vuduveMaxLock(3);
                training_rStick(true);
            },
            [] { return lockedCount() == 3; })) {
        case kInstructionPassed:
            training_stopDialogue();
            l.setCounter(kTrainA, 0.0f);
            // Takes back the allowLockMode(false) given in the set-up of the defence lesson.
            if (Camera* c = camera()) c->allowLockMode(true);
            l.advance();
            break;
        case kInstructionTimedOut: l.sayStay(3); break;
        default: break;
        }
        break;
    case 2:
        l.setTimer(0.0f);
        vuduveLockBreak(false);
        training_rStick(false);
        training_freeze(false);
        l.say(4);
        break;
    case 3:
        // The set-up is empty because step 2 has already lifted the freeze. On a time-out step 2
        // runs again and lifts it once more.
        switch (l.instruction(kTrainA, 28.0f, [] {}, training1_allMotionsRegistered)) {
        case kInstructionPassed:
            training_stopDialogue();
            l.setCounter(kTrainA, 0.0f);
            training_buttonsNone();
            l.advance();
            break;
        case kInstructionTimedOut: l.setStep(2); break;
        default: break;
        }
        break;
    case 4:
        l.setCounter(kTrainB, 0.0f);
        l.setTimer(0.0f);
        if (training_idleOrFast()) l.say(5);
        break;
    case 5:
        switch (l.instruction(kTrainA, 28.0f, [] { training_buttons(kBtnCross); }, training1_fAttackSuccess)) {
        case kInstructionPassed: hitSucceeded(l); break;
        case kInstructionTimedOut: l.setStep(4); break;
        default: break;
        }
        break;
    case 6:
        l.setTimer(0.0f);
        if (training_idleOrFast()) l.say(6);
        break;
    case 7:
        switch (l.instruction(
            kTrainA, 14.0f,
            [] {
                training_buttons(kBtnCross);
                // hitSucceeded froze the player at the end of step 5, so the freeze must be lifted
                // here. Step 5 does not need this, since it still runs with the freeze lifted in
                // step 2.
                training_freeze(false);
            },
            training1_fComboSuccess)) {
        case kInstructionPassed: hitSucceeded(l); break;
        case kInstructionTimedOut: l.setStep(6); break;
        default: break;
        }
        break;
    case 8:
        l.setTimer(0.0f);
        if (!training_idleOrFast()) break;
        // The reset comes after the idle test: while the last combo is still playing, another of
        // its hits could be recorded after an early reset and count for the coming step.
        vuduveResetDummyHit();
        l.say(85);
        break;
    case 9:
        switch (l.buttonInstruction(kTrainA, 28.0f, kBtnCircle)) {
        case kInstructionPassed:
            training_buttonsNone();
            training_freezeAndStop();
            // The forced lock stays on through step 11 and its time-outs; only success there takes
            // it back.
            training_forceTransparentLock(kLock1, true);
            training_saveCurrentPlayerLoc();
            l.stopLineAndAdvance();
            break;
        case kInstructionTimedOut: l.sayStay(86); break;
        default: break;
        }
        break;
    case 10:
        l.setTimer(0.0f);
        if (!training_idleOrFast()) break;
        vuduveResetDummyHit();
        l.say(9);
        break;
    case 11:
        switch (l.instruction(
            kTrainA, 14.0f,
            [] {
                // Saved again just before the freeze is lifted, so the stored place is the one
                // from which this attempt starts.
                training_saveCurrentPlayerLoc();
                training_freeze(false);
            },
            vuduveSpecialCaseTraining1)) {
        case kInstructionPassed:
            training_forceTransparentLock(kLock1, false);
            training_freezeAndStop();
            training_stopDialogue();
            l.setCounter(kTrainA, 0.0f);
            l.setTimer(0.0f);
            l.say(84);
            break;
        case kInstructionTimedOut: l.sayStay(83); break;
        default: break;
        }
        break;
    case 12:
        switch (l.buttonInstruction(kTrainA, 14.0f, kBtnSquare)) {
        case kInstructionPassed:
            training_buttonsNone();
            l.stopLineAndAdvance();
            break;
        case kInstructionTimedOut: l.sayStay(84); break;
        default: break;
        }
        break;
    case 13:
        l.setTimer(0.0f);
        if (!training_idleOrFast()) break;
        // Breaking the lock is allowed just for step 14; step 15 turns it off again.
        vuduveLockBreak(true);
        l.say(11);
        break;
    case 14:
        switch (l.instruction(kTrainA, 14.0f, [] { training_buttons(kBtnR3); }, [] {
            const Player* p = player();
            // A missing player does not count as a broken lock.
            return p && p->lock == kLockNone;
        })) {
        case kInstructionPassed:
            training_buttonsNone();
            l.stopLineAndAdvance();
            break;
        case kInstructionTimedOut: l.sayStay(12); break;
        default: break;
        }
        break;
    case 15:
        l.setTimer(0.0f);
        vuduveMaxLock(0);
        vuduveLockBreak(false);
        l.say(13);
        training_freeze(false);
        break;
    case 16:
        switch (l.instruction(
            kTrainA, 28.0f,
            [] {
                training_rStick(true);
                vuduveMaxLock(2);
            },
            [] { return lockedCount() == 2; })) {
        case kInstructionPassed:
            training_freezeAndStop();
            training_rStick(false);
            l.stopLineAndAdvance();
            break;
        case kInstructionTimedOut: l.sayStay(14); break;
        default: break;
        }
        break;
    case 17:
        l.setTimer(0.0f);
        l.say(15);
        // This choice stays in force until step 19 replaces 4 with 6. The 6 then outlasts the
        // lesson, until step 10 of the raven lesson passes -1.
        vuduveOnlyCombo(4);
        break;
    case 18:
        switch (l.instruction(kTrainA, 14.0f, [] { training_buttons(kBtnCross | kBtnCircle); },
                              training1_f1m1ComboSuccess)) {
        case kInstructionPassed: hitSucceeded(l); break;
        case kInstructionTimedOut: l.sayStay(16); break;
        default: break;
        }
        break;
    case 19:
        l.setTimer(0.0f);
        vuduveOnlyCombo(6);
        if (!training_idleOrFast()) break;
        // Step 16 ended with two locks. The second is removed before the limit drops to 1, so the
        // locks held and the limit agree.
        if (Player* p = player()) p->removeLock(kLock1);
        vuduveMaxLock(1);
        vuduveLockBreak(false);
        l.say(17);
        break;
    case 20:
        switch (l.instruction(kTrainA, 28.0f, [] { training_buttons(kBtnSquare | kBtnCross | kBtnCircle); },
                              training1_f1m1m2ComboSuccess)) {
        case kInstructionPassed:
            training_freezeAndStop();
            if (Player* p = player()) p->removeLocks();
            training_buttonsNone();
            l.stopLineAndAdvance();
            break;
        case kInstructionTimedOut: l.sayStay(18); break;
        default: break;
        }
        break;
    case 21:
        if (training_idle()) l.advance();
        break;
    case 22:
        l.setTimer(0.0f);
        l.say(19);
        break;
    case 23:
        // No instruction runs in this step to count the frame time, so it is counted here. From
        // the 0 set in step 22, the lesson goes on once more than 14 s have passed.
        l.countTimer();
        if (l.timer() > 14.0f) l.advance();
        break;
    default: l.terminate(); break;
    }
}

// ---- the raven lesson ---------------------------------------------------------------------

void trainer1Thread_PracticeRaven() {
    training_checkCheat();
    Lesson l;
    switch (l.step()) {
    case 0:
        l.setTimer(0.0f);
        vuduveAddRaven();
        training_rStick(false);
        vuduveMaxLock(0);
        l.advance();
        break;
    case 1:
        switch (l.instruction(
            kTrainA, 35.0f,
            [] {
                training_freeze(false);
                training_buttons(kBtnL2 | kBtnL1);
            },
            training1_isRavenFlyingToPerch)) {
        case kInstructionPassed: hitSucceeded(l); break;
        case kInstructionTimedOut: l.sayStay(20); break;
        default: break;
        }
        break;
    // Both steps wait for the raven to be at a perch and differ only in their line. The wait
    // matters for step 3, which tests for the same flying state as step 1: only after a landing
    // does that state mean a new flight.
    case 2:
    case 4:
        if (!isRavenAtPerch()) break;
        l.setTimer(0.0f);
        l.say(l.step() == 2 ? 23 : 24);
        break;
    case 3:
        switch (l.instruction(kTrainA, 28.0f, [] { training_buttons(kBtnL2); }, training1_ravenSentToAnotherPerch)) {
        case kInstructionPassed:
            training_buttonsNone();
            l.stopLineAndAdvance();
            break;
        case kInstructionTimedOut: l.setStep(2); break;
        default: break;
        }
        break;
    case 5:
        // Steps 5, 6 and 7 read the same camera test in turn: the camera must be on the player,
        // then away from him, then on him again.
        switch (l.instruction(kTrainA, 14.0f, [] { training_buttons(kBtnTriangle); }, cameraFollowsPlayer)) {
        case kInstructionPassed:
            // Starting at -14 puts 14 more counted seconds before any limit on this timer, for as
            // long as nothing resets it: 2 is reached after 16 s instead of 2.
            l.setTimer(-14.0f);
            training_ChangeBlockingPolys(false);
            training_buttonsNone();
            training_freeze(false);
            l.setCounter(kTrainA, 0.0f);
            l.say(26);
            break;
        case kInstructionTimedOut: l.sayStay(25); break;
        default: break;
        }
        break;
    case 6:
        switch (l.instruction(kTrainA, 14.0f, [] { training_buttons(kBtnTriangle); },
                              [] { return !cameraFollowsPlayer(); })) {
        case kInstructionPassed:
            l.setTimer(0.0f);
            training_stopDialogue();
            l.advance();
            break;
        case kInstructionTimedOut: l.sayStay(27); break;
        default: break;
        }
        break;
    case 7:
        l.countTimer();
        // Tested before the time limit, so a return to the player in the very frame the limit runs
        // out still counts as success.
        if (cameraFollowsPlayer()) {
            l.setCounter(kTrainA, 0.0f);
            l.say(28);
        } else if (l.timer() > 14.0f) {
            // Looked through the raven too long: the camera goes back to the player.
            training_ravenBackToVuduveCamera();
            l.setTimer(0.0f);
            l.sayStep(27, 6);
        }
        break;
    case 8:
        l.setTimer(0.0f);
        l.say(29);
        // From here the limits set by the earlier lessons are lifted, except for the combo choice,
        // which step 10 clears.
        training_allButtons();
        vuduveStealthBreak(true);
        vuduveLockBreak(true);
        training_rStick(true);
        vuduveMaxLock(3);
        vuduveWeaponSelect(true);
        // The value must be zeroed before step 9 tests it; one left from earlier would pass that
        // step at once.
        training1_clearLevelChallenge();
        break;
    case 9:
        switch (l.instruction(kTrainA, 14.0f, [] {}, training1_isLevelChallengeMenuActive)) {
        case kInstructionPassed: l.stopLineAndAdvance(); break;
        case kInstructionTimedOut: l.sayStay(30); break;
        default: break;
        }
        break;
    case 10:
        l.say(31);
        vuduveOnlyCombo(-1);
        l.setTimer(0.0f);
        break;
    default:
        if (l.speechWait()) l.terminate();
        break;
    }
}

// ---- the level's stand-alone predicates ------------------------------------------------------

bool training1_clearLevelChallenge() {
    // Written as text but read back as a number by the menu test below, where "0" means not
    // active. The result is true even without a frontend manager.
    if (gFrontendManager) gFrontendManager->fe_set_data("Challenges", "0");
    return true;
}

bool training1_isLevelChallengeMenuActive() {
    return gFrontendManager && gFrontendManager->fe_get_number("Challenges") != 0.0f;
}

// R1 held through the block, counted once more than half of the block's
// frames have played (the frame count halved with integer division).
bool training1_defending() {
    Player* p = player();
    if (!p || !mscai_isButtonHeld(0, kBtnR1) || p->anim != kAnimBlock) return false;
    EngObj3D* m = p->getModel();
    const int frames = m ? m->getNumFramesByID(kAnimBlock) : 0;
    // The current frame is cut to a whole number before the comparison. With 31 frames the half is
    // 15, so frame 15.9 still fails and 16.0 passes. Without a model the count is 0 and frame 1 is
    // enough.
    return static_cast<int>(p->getCurrFrame()) > frames / 2;
}

// The step passes on any angle other than 99999. That number fits a float exactly, so the direct
// comparison is reliable. Without a pad manager the test fails.
bool training1_allMotionsRegistered() { return gPadManager && gPadManager->getAngle(0) != 99999.0f; }

// Any recorded hit is enough here; the combo tests below also ask for a certain animation.
bool training1_fAttackSuccess() { return vuduveLockedDummyHit(0) != 0; }

bool training1_fComboSuccess() { return comboHit(kAnimFCombo); }

bool training1_f1m1ComboSuccess() { return comboHit(kAnimFM1Combo); }

bool training1_f1m1m2ComboSuccess() { return comboHit(kAnimFM1M2Combo); }

bool training1_isRavenFlyingToPerch() { return firstRavenIn(kRavenFlyToPerch); }

bool training1_ravenSentToAnotherPerch() { return firstRavenIn(kRavenFlyToPerch); }
