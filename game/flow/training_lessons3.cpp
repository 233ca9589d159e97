// The lessons of training level 3 (game level 4): the bow.
#include "camera/camera.h"
#include "char/chrHier.h"
#include "char/engObj3D.h"
#include "flow/game.h"
#include "flow/training.h"
#include "obj/inventory.h"
#include "obj/path.h"
#include "pad/pad.h"
#include "player/player.h"
#include "player/vuduve_hooks.h"
#include "player/vuduve_internal.h"

namespace {

// Runs the bow lesson as a switch over the thread's step. Each call does one step, and the Lesson
// object can be built anew each time because step, timer and counters live in the thread. The
// player aims and moves the stick both ways, hits the gong twice, then a dummy's body twice and
// its head. say() also moves on a step, while sayStay() repeats a line in place. The last step
// gives back the controls and arrows changed by step 0, so the lesson has to end there.
constexpr float kStartX = 51.519f, kStartY = 7.24f, kStartZ = -3.973f, kStartFacing = 0.089f;
enum : u32 { kCameraAiming = 6, kWeaponJoint = 16 };

Player* player() { return vuduve_playerOf(gPlayer1Handle); }

bool cameraAiming() {
    const Camera* c = game.cameraManager.getCamera();
    return c && c->mode == static_cast<s32>(kCameraAiming);
}

// The direction bit of a stick angle: 1 toward 4.31 to 5.11 radians, 2 toward 1.18 to 1.96, else 0.
u32 directionBit(float angle) {
    // The ranges are centred on 4.71 and 1.57 radians, half a turn apart, and reach about 0.4 to
    // either side; a push well off that line gives 0.
    if (angle > 4.31f && angle < 5.11f) return 1;
    if (angle > 1.18f && angle < 1.96f) return 2;
    return 0;
}

// Step 0: the player at the lesson's start with the bow in hand, bound to his hand joint.
void bowSetUp() {
    Player* p = player();
    if (!p) return;
    p->setPosition(kStartX, kStartY, kStartZ);
    p->setFacing(kStartFacing);
    if (Camera* c = game.cameraManager.getCamera()) c->setMode(11, true);
    p->setWeaponType(kWeaponBow, false);
    Hier* bow = p->inventory.getWeaponHier(kWeaponBow);
    EngObj3D* m = p->getModel();
    // hierCount is tested before hiers[0] is read, and jointCount must be above 16 for joint 16 to
    // exist; a smaller model leaves the bow unbound.
    if (bow && m && m->hierCount && m->hiers[0].jointCount > kWeaponJoint)
        bow->ConstrainToJointFull(&m->hiers[0].joints[kWeaponJoint], nullptr);
}

}  // namespace

void trainer3Thread_PracticeBow() {
    training_checkCheat();
    Lesson l;
    switch (l.step()) {
    case 0:
        bowSetUp();
        vuduveWeaponSelect(false);
        training_rStick(false);
        training_freezeAndStop();
        training_buttonsNone();
        l.setCounter(kTrainB, 0.0f);
        l.setTimer(-14.0f);
        l.setCounter(kTrainA, 0.0f);
        training3_UnlimitedArrows();
        l.say(52);
        break;
    case 1:
        if (s_fast_training) {
            l.advance();
            break;
        }
        l.countTimer();
        if (!l.spoken()) break;
        training_playDialogue(54);
        l.setTimer(0.0f);
        l.advance();
        break;
    case 2: {
        // Aim, then push the stick one way and the other: counter B gathers the two direction bits.
        const eInstruction r =
            l.instruction(kTrainA, 35.0f, [] { training_buttons(kBtnL1); }, [] { return false; });
        // The test handed in is always false, so the instruction serves for set-up and time-out;
        // passing is decided below from counter B.
        if (r == kInstructionWaiting || r == kInstructionSetUp) break;
        if (r == kInstructionTimedOut) {
            l.sayStay(54);
            break;
        }
        if (!cameraAiming()) {
            // Leaving the aim drops the gathered bits, so both pushes must come during one aim.
            l.setCounter(kTrainB, 0.0f);
        } else if (l.counter(kTrainB) == 3.0f) {
            training_stopDialogue();
            l.advance();
        } else if (gPadManager) {
            const float angle = gPadManager->getAngle(0);
            if (angle != 99999.0f) {
                // A push at 4.7 gives 1 and a later one at 1.5 gives 2; 1 | 2 is 3, which the next
                // call takes as done.
                const u32 bits = static_cast<u32>(l.counter(kTrainB)) | directionBit(angle);
                l.setCounter(kTrainB, static_cast<float>(bits));
            }
        }
        break;
    }
    case 3:
        l.setCounter(kTrainA, 0.0f);
        l.setTimer(0.0f);
        if (Player* p = player()) {
            p->training.gongHits = 0;
            p->training.resetCollisions();
        }
        l.say(90);
        break;
    case 4:
        switch (l.instruction(kTrainA, 14.0f, [] { training_buttons(kBtnL1 | kBtnCross); }, [] {
            const Player* p = player();
            return p && p->training.gongHits >= 2;
        })) {
        case kInstructionPassed:
            training_stopDialogue();
            l.advance();
            break;
        case kInstructionTimedOut: l.sayStay(91); break;
        default: break;
        }
        break;
    case 5:
        training_buttonsNone();
        l.setCounter(kTrainA, 0.0f);
        l.setTimer(0.0f);
        l.say(92);
        vuduveResetDummyHit();
        break;
    case 6:
        // Once set up: two body hits already go straight on to the head shot.
        if (l.counter(kTrainA) > 0.0f && vuduveHighestDummyBodyHitCnt() >= 2) {
            training_stopDialogue();
            l.setStep(8);
            break;
        }
        switch (l.instruction(kTrainA, 14.0f, [] { training_buttons(kBtnL1); }, training3_DummyFlashingIcon)) {
        case kInstructionPassed:
            // The test that passed has just turned the L stick off; cross is allowed only now,
            // with the aim on the body.
            training_buttons(kBtnL1 | kBtnCross);
            l.advance();
            break;
        case kInstructionTimedOut: l.sayStay(93); break;
        default: break;
        }
        break;
    case 7:
        l.countTimer();
        // Hits are tested before the aim, so a second hit counts even if the player has stopped
        // aiming by then.
        if (vuduveHighestDummyBodyHitCnt() >= 2) {
            training_stopDialogue();
            l.advance();
        } else if (!cameraAiming()) {
            training_buttons(kBtnL1);
            // Step 6 expects the state from before its test passed: L1 alone and the L stick on.
            training_lStick(true);
            l.setStep(6);
        } else if (l.timer() > 14.0f) {
            l.setTimer(0.0f);
            l.sayStay(93);
        }
        break;
    case 8:
        training_buttons(kBtnL1);
        vuduveResetDummyHit();
        l.setCounter(kTrainA, 0.0f);
        l.setTimer(0.0f);
        l.say(94);
        break;
    case 9:
        switch (l.instruction(
            kTrainA, 28.0f,
            [] {
                // Step 7 can move on with the L stick still off, so it is turned on here.
                training_lStick(true);
                training_buttons(kBtnL1 | kBtnCross);
            },
            vuduveDummyHeadHit)) {
        case kInstructionPassed:
            training_stopDialogue();
            l.advance();
            break;
        case kInstructionTimedOut: l.sayStay(95); break;
        default: break;
        }
        break;
    default:
        training3_LimitArrows();
        training_freeze(false);
        training_rStick(true);
        training_allButtons();
        vuduveStealthBreak(true);
        vuduveWeaponSelect(true);
        l.terminate();
        break;
    }
}

// The lesson lends unlimited arrows; a player who had them already is remembered.
bool training3_UnlimitedArrows() {
    if (Game::fPlayer1SecretCodeActiveFlags0 & Inventory::kUnlimitedArrows) {
        g_Training3_unlimited_arrows = 1;
    } else {
        Game::fPlayer1SecretCodeActiveFlags0 |= Inventory::kUnlimitedArrows;
    }
    return true;
}

bool training3_LimitArrows() {
    // The bit is cleared when the remembered flag is 0 and left set otherwise; the mask keeps the
    // other secret code bits.
    if (!g_Training3_unlimited_arrows) Game::fPlayer1SecretCodeActiveFlags0 &= ~Inventory::kUnlimitedArrows;
    return true;
}

// The player aims at a practice dummy and its aim icon shows the body; the L stick goes off then.
bool training3_DummyFlashingIcon() {
    // A test with a side effect: a true result also turns the L stick off, and the caller has to
    // turn it on again, as steps 7 and 9 of the lesson do. Aiming at anything but a dummy leaves
    // the stick alone.
    const Player* p = player();
    if (!p || !(p->status & kPlayerStatusAiming) || p->aimIconState != kAimIconBody) return false;
    const ObjHandle* t = p->aimTarget;
    if (!t || !t->obj || t->obj->objId != kObjIdDummy) return false;
    training_lStick(false);
    return true;
}

bool training3_dummyHeadShot() { return vuduveDummyHeadHit(); }
