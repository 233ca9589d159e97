// The lessons of training level 5 (game level 6): the taiaha.
#include "collis/mscai.h"
#include "flow/game.h"
#include "flow/training.h"
#include "levelobj/extras.h"
#include "obj/path.h"
#include "player/player.h"
#include "player/vuduve_hooks.h"
#include "player/vuduve_internal.h"

namespace {

constexpr float kStartX = 13.12f, kStartY = 10.02f, kStartZ = -53.88f, kStartFacing = 4.45f;

Player* player() { return vuduve_playerOf(gPlayer1Handle); }

// While the player locks on, a pair of locks too far apart in group 0 (from
// two locks on) or group 1 (from four) drops every lock and allows all three groups again.
void dropFarPairs() {
    const u32 locked = training_getLockedCnt();
    const bool far0 = locked >= 2 && training_checkLockObjects(kLock0);
    const bool far1 = locked >= 4 && training_checkLockObjects(kLock1);
    if (!far0 && !far1) return;
    vuduveMaxLock(0);
    vuduveMaxLock(6);
}

// Steps 5 and 6 count their timer in frames: their pause after the line is three frames.
bool framePause(Lesson& l) {
    l.setTimer(l.timer() + 1.0f);
    return l.timer() > 2.0f && training_isDialogueEnded();
}

}  // namespace

void trainer5Thread_PracticeTaiaha() {
    training_checkCheat();
    Lesson l;
    switch (l.step()) {
    case 0:
        if (Player* p = player()) {
            p->setPosition(kStartX, kStartY, kStartZ);
            p->setFacing(kStartFacing);
            p->setWeaponType(kWeaponTaiaha, false);
        }
        training_freezeAndStop();
        l.setCounter(kTrainB, 0.0f);
        l.setCounter(kTrainA, 0.0f);
        l.setTimer(0.0f);
        training_buttons(kBtnR3);
        training_rStick(false);
        l.say(69);
        break;
    case 1:
        switch (l.instruction(kTrainA, 14.0f, [] { training_rStick(true); },
                              [] { return training_getLockedCnt() >= 6; })) {
        case kInstructionPassed:
            training_stopDialogue();
            training_freeze(false);
            l.setCounter(kTrainA, 0.0f);
            vuduveLockBreak(false);
            l.advance();
            break;
        case kInstructionTimedOut: l.sayStay(70); break;
        case kInstructionTesting: dropFarPairs(); break;
        default: break;
        }
        break;
    case 2:
        l.setTimer(0.0f);
        vuduveResetDummyHit();
        l.say(71);
        break;
    case 3:
        switch (l.buttonInstruction(kTrainA, 28.0f, kBtnCross)) {
        case kInstructionPassed:
            training_buttonsNone();
            l.setCounter(kTrainA, 0.0f);
            l.advance();
            break;
        case kInstructionTimedOut: l.setStep(2); break;
        default: break;
        }
        break;
    case 4:
        // Counter A serves as a second timer: 3 s to hit every locked dummy of group 0 after cross.
        l.countTimer();
        l.setCounter(kTrainA, l.counter(kTrainA) + game.frameTime);
        if (training5_allTriLocksHit()) {
            training_stopDialogue();
            if (!training_idle()) break;
            training_buttonsNone();
            l.setCounter(kTrainA, 0.0f);
            l.setTimer(0.0f);
            l.say(72);
        } else if (l.counter(kTrainA) > 3.0f) {
            vuduveResetDummyHit();
            training_buttons(kBtnCross);
            l.setCounter(kTrainA, 1.0f);
            l.setStep(3);
        } else if (l.timer() > 28.0f) {
            training_buttons(kBtnCross);
            vuduveResetDummyHit();
            l.setCounter(kTrainA, 1.0f);
            l.setStep(2);
        }
        break;
    case 5:
        if (!framePause(l)) break;
        l.setCounter(kTrainA, 0.0f);
        l.setTimer(0.0f);
        l.say(97);
        break;
    case 6:
        if (framePause(l)) l.setStep(10);
        break;
    default:
        if (Player* p = player()) p->removeLocks();
        vuduveLockBreak(true);
        vuduveStealthLockBreak(true);
        vuduveWeaponSelect(true);
        training_freeze(false);
        training_allButtons();
        l.terminate();
        break;
    }
}

// Every object of lock group 0 is a practice dummy whose hit flag is set; an empty group passes too.
bool training5_allTriLocksHit() {
    const Player* p = vuduve_playerOf(gPlayer1Handle);
    if (!p) return false;
    const PlayerLock& g = p->locks[kLock0];
    for (u32 i = 0; i < g.count && i < PlayerLock::kMaxMembers; i++) {
        ObjHandle* h = g.members[i];
        if (!h || !h->obj || h->obj->objId != kObjIdDummy) return false;
        const Extras* e = extras_of(h);
        if (!e || !e->dummyLockedHit) return false;
    }
    return true;
}
