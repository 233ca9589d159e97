// The step kinds the trainers' lessons are written in: the lesson thread's
// step state and floats, say and speech wait, the instruction step (in the
// header), button masks, sticks, freeze, walk and the idle test.
#include <cstring>

#include "collis/mscai.h"
#include "flow/game.h"
#include "flow/training.h"
#include "obj/path.h"
#include "pad/pad.h"
#include "player/player.h"
#include "player/vuduve_hooks.h"
#include "player/vuduve_internal.h"

namespace {

// The five floats of a lesson thread: the timer and counters A to C in the
// thread's scratch words, counter D in its spare word.
u32* valueWord(_Thread* t, eTrainingValue v) { return v == kTrainD ? &t->spare : &t->scratch[v]; }

}  // namespace

Lesson::Lesson(_Thread* thread) : t(thread) {}
Lesson::Lesson() : t(g_curr_thread) {}

u8 Lesson::step() const { return t ? t->step : 0; }
void Lesson::setStep(u32 s) {
    if (t) t->step = static_cast<u8>(s);
}
void Lesson::advance() {
    if (t) t->step++;
}
void Lesson::sleep(u32 frames) {
    if (t) t->sleep = frames;
}
void Lesson::terminate() {
    if (t) t->terminate();
}

float Lesson::get(eTrainingValue v) const {
    if (!t || v > kTrainD) return 0.0f;
    float f;
    std::memcpy(&f, valueWord(t, v), sizeof f);
    return f;
}

void Lesson::set(eTrainingValue v, float value) {
    if (t && v <= kTrainD) std::memcpy(valueWord(t, v), &value, sizeof value);
}

void Lesson::countTimer() { setTimer(timer() + game.frameTime); }

bool Lesson::spoken() const { return timer() > 2.0f && training_isDialogueEnded(); }

void Lesson::say(unsigned id) {
    training_playDialogue(id);
    advance();
}

void Lesson::sayStay(unsigned id) { training_playDialogue(id); }

void Lesson::sayStep(unsigned id, u32 k) {
    training_playDialogue(id);
    setStep(k);
}

bool Lesson::speechWait() {
    countTimer();
    if (!spoken()) return false;
    advance();
    return true;
}

eInstruction Lesson::buttonInstruction(eTrainingValue c, float timeOut, u32 button) {
    return instruction(c, timeOut, [button] { training_buttons(button); },
                       [button] { return mscai_isButtonPressed(0, button, false); });
}

void Lesson::stopLineAndAdvance() {
    training_stopDialogue();
    setCounter(kTrainA, 0.0f);
    advance();
}

// ---- buttons, sticks, freeze and walk ------------------------------------------------------

void training_buttons(u32 x) {
    if (!gPadManager) return;
    gPadManager->resetKeyRecords(0);
    gPadManager->setDisableKeyMask(0, ~(x | kTrainingAlwaysButtons) & 0xFFFF);
}

void training_allButtons() {
    if (gPadManager) gPadManager->setDisableKeyMask(0, 0);
}

void training_rStick(bool on) {
    if (gPadManager) gPadManager->enableRStick(0, on);
}

void training_lStick(bool on) {
    if (gPadManager) gPadManager->enableLStick(0, on);
}

void training_freeze(bool on) { vuduveMotionFreeze(on); }

void training_stopWalk() { vuduve_moveToTargetPos(false, 0.0f, 0.0f, 0.0f, false); }

void training_walkTo(const Point4d& p, bool marker) { vuduve_moveToTargetPos(true, p.x, p.y, p.z, marker); }

void training_freezeAndStop() {
    training_freeze(true);
    training_stopWalk();
}

bool training_idle() { return vuduveIsIdle(); }

bool training_idleOrFast() { return s_fast_training || training_idle(); }

u32 training_currAnim() {
    const Player* p = vuduve_playerOf(gPlayer1Handle);
    return p ? p->anim : 99999u;
}
