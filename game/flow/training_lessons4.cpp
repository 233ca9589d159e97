// The lessons of training level 4 (game level 5): the ladder and roof stealth kill, drawing the sword, two sword combos.
#include "camera/camera.h"
#include "collis/msc.h"
#include "flow/game.h"
#include "flow/training.h"
#include "obj/path.h"
#include "player/player.h"
#include "player/vuduve_hooks.h"
#include "player/vuduve_internal.h"

namespace {

// Runs the two lessons of level 4 as step switches over state kept in the thread, and answers a
// few position and roof tests. The roof lesson comes first: ladder, roof, an ambush with two
// locks, then both dummies killed. One kill alone leads back to step 2, two lead on to drawing the
// sword. The sword lesson asks for three locks, one hit, then two key combos judged by comboCheck.
// The roof lesson ends without giving the controls back; that is left to the sword lesson.
struct Spot {
    float x, y, z, facing;
    Point4d at() const { return Point4d(x, y, z, 1.0f); }
};
// The facing is used for kRoofLessonStart, kRoofAmbush and kLessonEnd alone; the other spots are
// walk targets, a camera position, or a place the player is put without being turned.
constexpr Spot kRoofLessonStart = {19.13f, 8.0f, -27.87f, 0.12f};
constexpr Spot kLadderFoot = {17.75f, 8.02f, -24.57f, 0.0f};
constexpr Spot kRoofTarget = {25.3f, 15.9f, -13.46f, 0.0f};
constexpr Spot kRoofAmbush = {22.8f, 16.7967f, -18.7287f, 6.2686f};
constexpr Spot kRoofAmbushCamera = {27.5364f, 26.7512f, -19.2391f, 0.0f};
constexpr Spot kRoofRetry = {17.9855f, 18.8787f, -22.2117f, 0.0f};
constexpr Spot kLessonEnd = {12.1532f, 10.0265f, -56.0304f, 4.4059f};

// The volume is a cylinder about the centre, as inBox passes radius and height to
// msc_checkCylinderVolume; the centre's facing plays no part.
struct TriggerBox {
    Spot centre;
    float radius, height;
};
constexpr TriggerBox kSwordBox1 = {{28.39f, 7.49f, -34.43f, 0.0f}, 8.0f, 3.0f};
constexpr TriggerBox kSwordBox2 = {{10.914f, 10.02f, -55.98f, 0.0f}, 3.0f, 1.0f};

enum : u32 { kAnimGrab1 = 59, kAnimGrab2 = 60, kAnimGrab3 = 61, kAnimGrab4 = 362, kAnimIdleStealth = 6 };

Player* player() { return vuduve_playerOf(gPlayer1Handle); }

void placePlayer(const Spot& s, bool facing) {
    Player* p = player();
    if (!p) return;
    p->setPosition(s.x, s.y, s.z);
    if (facing) p->setFacing(s.facing);
}

void cameraMode(int mode) {
    if (Camera* c = game.cameraManager.getCamera()) c->setMode(mode, true);
}

bool frozen() {
    const Player* p = player();
    return p && p->training.motionFreeze;
}

// Without a player this reads kMoveNormal, so tests for kMoveRoof fail and the lesson waits.
eMoveMode moveMode() {
    const Player* p = player();
    return p ? p->moveMode : kMoveNormal;
}

// No move is in progress (the player's move header is empty).
bool noMove() {
    const Player* p = player();
    return !p || !p->activeHeader;
}

// "First frame" set-ups: done once while counter A is 0, which then becomes 1.
template <class SetUp>
void firstFrame(Lesson& l, SetUp setUp) {
    // The set-up may call training_buttons, which clears the pad's key records; run on each frame
    // it would keep wiping them. Counter A must be 0 when the step begins, so the steps before
    // zero it.
    if (l.counter(kTrainA) != 0.0f) return;
    setUp();
    l.setCounter(kTrainA, 1.0f);
}

// A repeat every `seconds`: the timer set to 0 and the line said again.
void every(Lesson& l, float seconds, unsigned line) {
    // The caller has to count the timer first. The test is strict: with 14, the line comes again
    // once more than 14 seconds have passed since the last reset.
    if (l.timer() <= seconds) return;
    l.setTimer(0.0f);
    l.sayStay(line);
}

// One frame of a combo check on counter A (the timer already counted): the
// hit on the locked dummy of group 1, then the key pair, within one attack.
// True when the combo is done and no move is in progress.
bool comboCheck(Lesson& l, unsigned long first, unsigned long second, bool resetOnHit) {
    // Counter A runs from 0 to 1 on the hit and to 2 on the keys; the else keeps the keys from
    // being tested in the call that sees the hit. For square and cross, a hit gives 1, the pair
    // gives 2 during the same attack, and the first call with no move in progress returns true.
    float c = l.counter(kTrainA);
    if (c == 0.0f) {
        if (vuduveLockedDummyHit(1)) {
            c = 1.0f;
            if (resetOnHit) vuduveResetDummyHit();
        }
    } else if (c == 1.0f && training_keyDone(first, second)) {
        c = 2.0f;
    }
    if (c == 1.0f && noMove()) {
        // The hit and the key pair must both come during one attack.
        vuduveResetDummyHit();
        c = 0.0f;
    }
    l.setCounter(kTrainA, c);
    return c == 2.0f && noMove();
}

void comboTimeOut(Lesson& l, unsigned line) {
    // A try under way is dropped together with its hit, so the repeated line starts the combo from
    // the beginning.
    if (l.timer() <= 14.0f) return;
    l.setCounter(kTrainA, 0.0f);
    l.setTimer(0.0f);
    vuduveResetDummyHit();
    l.sayStay(line);
}

bool inBox(const TriggerBox& b) {
    Point4d centre = b.centre.at();
    // The marker is asked for before the test, so it is shown whether or not the player is inside.
    training_indicatePosition(&centre);
    const Player* p = player();
    return p && msc_checkCylinderVolume(&centre, const_cast<Player*>(p)->getPosition(), b.radius, b.height);
}

}  // namespace

// ---- the roof stealth kill ------------------------------------------------------------------

void trainer4Thread_PracticeRoofStealth() {
    training_checkCheat();
    Lesson l;
    switch (l.step()) {
    case 0:
        l.setTimer(0.0f);
        placePlayer(kRoofLessonStart, true);
        cameraMode(11);
        vuduveResetDummies();
        training_buttonsNone();
        training_rStick(false);
        training_freezeAndStop();
        l.say(56);
        break;
    case 1: {
        l.countTimer();
        // The freeze from step 0 doubles as a once-only flag: the first call lifts it and starts
        // the walk, and later calls find it gone.
        if (frozen()) {
            training_freeze(false);
            training_walkTo(kLadderFoot.at());
        }
        const eMoveMode m = moveMode();
        if (m != kMoveNormal && m != kMoveStealth) break;  // climbing: no success, no time-out
        Player* p = player();
        if (p && p->training.gotOnRoof) {
            p->prevWeapon = kWeaponNone;
            training_freezeAndStop();
            l.stopLineAndAdvance();
        } else {
            every(l, 14.0f, 56);
        }
        break;
    }
    case 2:
        l.setTimer(0.0f);
        l.say(57);
        break;
    case 3: {
        l.countTimer();
        if (frozen()) {
            training_walkTo(kRoofTarget.at());
            training_freeze(false);
        }
        Point4d target = kRoofTarget.at();
        training_indicatePosition(&target);
        // Success is the move mode alone; the distance to the target isn't measured.
        if (moveMode() == kMoveRoof) {
            training_freezeAndStop();
            l.stopLineAndAdvance();
        } else {
            every(l, 28.0f, 57);
        }
        break;
    }
    case 4:
        placePlayer(kRoofAmbush, true);
        if (Player* p = player()) p->setMoveMode(kMoveRoof);
        if (Camera* c = game.cameraManager.getCamera()) {
            c->setPosition(kRoofAmbushCamera.x, kRoofAmbushCamera.y, kRoofAmbushCamera.z);
            c->setMode(10, true);
        }
        training_freezeAndStop();
        l.setCounter(kTrainA, 0.0f);
        l.setTimer(0.0f);
        training_buttonsNone();
        l.say(59);
        break;
    case 5: {
        firstFrame(l, [] { training_rStick(true); });
        l.countTimer();
        const Player* p = player();
        // The count must be exactly two. The kill count is reset on the way out, so step 7 starts
        // from none.
        if (p && p->stealthLockCnt == 2) {
            training_buttonsNone();
            training_rStick(false);
            training_stopDialogue();
            training_resetDummyKillCnt();
            l.setCounter(kTrainA, 0.0f);
            l.advance();
        } else {
            every(l, 14.0f, 59);
        }
        break;
    }
    case 6:
        l.setCounter(kTrainA, 0.0f);
        l.setTimer(0.0f);
        l.say(60);
        break;
    case 7: {
        firstFrame(l, [] { training_buttons(kBtnSquare | kBtnCross | kBtnCircle); });
        l.countTimer();
        const u32 anim = training_currAnim();
        if (anim == kAnimGrab1 || anim == kAnimGrab2 || anim == kAnimGrab3 || anim == kAnimGrab4) {
            l.setTimer(0.0f);
            training_stopDialogue();
        }
        const u32 kills = training_getDummyKillCnt();
        // Kills are judged only once the idle stealth animation is back, so a count of 1 read
        // while the second kill is still running doesn't lead to the retry.
        if (anim == kAnimIdleStealth && kills == 2) {
            if (Player* p = player()) p->training.gotOnRoof = 0;
            l.sleep(50);
            l.advance();
        } else if (anim == kAnimIdleStealth && kills == 1) {
            l.sleep(50);
            l.setStep(10);
        } else {
            every(l, 28.0f, 60);
        }
        break;
    }
    case 8:
        l.setCounter(kTrainA, 0.0f);
        l.setTimer(0.0f);
        l.say(79);
        break;
    case 9: {
        firstFrame(l, [] { training_buttons(kBtnR2); });
        l.countTimer();
        const Player* p = player();
        if (p && p->currWeapon == kWeaponSword) {
            training_buttonsNone();
            training_stopDialogue();
            l.sleep(50);
            l.setStep(12);
        } else {
            every(l, 14.0f, 80);
        }
        break;
    }
    case 10:
        l.setTimer(0.0f);
        l.say(61);
        break;
    case 11:
        // One of the two dummies killed: both back, and down and up the ladder again.
        vuduveResetDummies();
        placePlayer(kRoofRetry, false);
        cameraMode(11);
        training_rStick(false);
        // The player is frozen again because step 3 starts the walk to kRoofTarget only when it
        // finds him so. Going to step 2 skips the ladder test of step 1.
        training_freezeAndStop();
        l.setStep(2);
        break;
    case 12:
        placePlayer(kLessonEnd, true);
        cameraMode(11);
        l.say(62);
        break;
    default: l.terminate(); break;
    }
}

// ---- the sword combos -----------------------------------------------------------------------

void trainer4Thread_PracticeSword2() {
    training_checkCheat();
    Lesson l;
    switch (l.step()) {
    case 0:
        l.setTimer(-14.0f);  // the first repeat comes after 28 s
        training_rStick(true);
        l.advance();
        break;
    case 1:
        l.countTimer();
        if (training_getLockedCnt() >= 3) {
            training_freezeAndStop();
            training_stopDialogue();
            vuduveLockBreak(false);
            l.advance();
        } else {
            every(l, 14.0f, 63);
        }
        break;
    case 2:
        l.setCounter(kTrainA, 0.0f);
        l.setTimer(0.0f);
        training_buttons(kBtnSquare);
        training_freeze(false);
        vuduveResetDummyHit();
        vuduve_training4EnableSwordPractice(true);
        l.say(64);
        break;
    case 3:
        l.countTimer();
        if (l.counter(kTrainA) == 0.0f && vuduveLockedDummyHit(1)) {
            // Counter A keeps the hit, since the next line has to wait until the attack has ended;
            // the buttons go off at once to keep a new attack from starting.
            l.setCounter(kTrainA, 1.0f);
            training_buttonsNone();
        }
        if (l.counter(kTrainA) == 1.0f && noMove()) {
            training_ChangeBlockingPolys(true);
            training_buttonsNone();
            l.say(65);
        } else if (l.timer() > 14.0f) {
            l.setCounter(kTrainA, 0.0f);
            l.setTimer(0.0f);
            l.sayStay(64);
        }
        break;
    case 4:
        l.setCounter(kTrainA, 0.0f);
        l.setTimer(0.0f);
        vuduve_training4EnableDirToFCombo(false);
        vuduveOnlyCombo(0);
        training_buttons(kBtnSquare | kBtnCross);
        training_freeze(false);
        vuduveResetDummyHit();
        l.advance();
        break;
    case 5:
        l.countTimer();
        if (comboCheck(l, kBtnSquare, kBtnCross, false)) {
            training_buttonsNone();
            l.say(66);
        } else {
            comboTimeOut(l, 65);
        }
        break;
    case 6:
        l.setCounter(kTrainA, 0.0f);
        l.setTimer(0.0f);
        vuduveOnlyCombo(0);
        // Off for the square and cross combo of step 5, on for the double square of step 7.
        vuduve_training4EnableDirToFCombo(true);
        training_buttons(kBtnSquare);
        training_freeze(false);
        vuduveResetDummyHit();
        l.advance();
        break;
    case 7:
        l.countTimer();
        if (comboCheck(l, kBtnSquare, kBtnSquare, true)) {
            training_buttonsNone();
            training_stopDialogue();
            l.advance();
        } else {
            comboTimeOut(l, 66);
        }
        break;
    default:
        training_allButtons();
        training_freeze(false);
        vuduveLockBreak(true);
        vuduveStealthLockBreak(true);
        vuduveEnableFarAttacks(true);
        // Replaces the 0 set in steps 4 and 6, which would otherwise outlast the lesson.
        vuduveOnlyCombo(-1);
        if (Player* p = player()) p->removeLocks();
        vuduveWeaponSelect(true);
        vuduve_training4EnableSwordPractice(false);
        l.terminate();
        break;
    }
}

// ---- the level's stand-alone predicates ------------------------------------------------------

bool training4_atSwordTriggerBox1() { return inBox(kSwordBox1); }

bool training4_atSwordTriggerBox2() { return inBox(kSwordBox2); }

// Makes the same test as step 3 of the roof lesson, and freezes the player as a side effect when
// it succeeds.
bool training4_atRoofStealthTriggerBox() {
    Point4d target = kRoofTarget.at();
    training_indicatePosition(&target);
    if (moveMode() != kMoveRoof) return false;
    training_freezeAndStop();
    return true;
}

bool training4_getRoofStealthTargetPos(Point4d* p) {
    if (p) *p = kRoofTarget.at();
    return true;
}

bool training4_getLadderTargetPos(Point4d* p) {
    if (p) *p = kLadderFoot.at();
    return true;
}

// Reads the flag that step 1 of the roof lesson waits for and step 7 clears after both kills.
bool training4_gotOnRoof() {
    const Player* p = player();
    return p && p->training.gotOnRoof;
}
