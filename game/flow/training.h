// The training levels (2 to 6): the trainer's scripts and the services they
// share. A script is the trainer's main thread, which runs the level's lesson
// threads one after the other and then a closing conversation. The lessons
// talk the player through one move each: spoken lines with subtitles, a
// controller restricted to the buttons the move needs, a frozen or walked
// player, ground markers, and a wait for the move.
//
// The lessons are written in a small set of step kinds (the Lesson view
// below): say a line, wait for the speech, an instruction step with a set-up,
// a test, a time-out and a retry, button masks, sticks, freeze and walk,
// sleep and the idle test. Each lesson then reads as its table of steps.
#pragma once
#include "plt/types.h"
#include "sprite/sprite.h"
#include "vecmath.h"

struct ObjHandle;
class _Thread;
enum eLock : s32;
enum eMoveMode : u32;

enum : u32 { kObjIdTrainer = 94 };

// ---- file statics and debug copies -------------------------------------------------------

// Copies of the debug values "fast training" and "training door lock" (0 at
// start-up), refreshed by training_checkCheat every lesson frame.
extern u32 s_fast_training;
extern u32 s_training_inn_door_lock;
// The player's position saved by the first level's sword lesson (kept with
// the player's test that reads it).
extern Point4d g_Training1_saved_pos;
// Set when the player's own unlimited arrows were already on at the bow
// lesson (kept with the level commands that also read it).
extern u32 g_Training3_unlimited_arrows;

// ---- dialogue lines and subtitles -----------------------------------------------------------

// One dialogue id and the line of the level's subtitle file that shows it.
struct TrainingLine {
    u16 id;
    u8 line;
};

// The subtitle line of dialogue `id` on training level `training` (1 to 5,
// the game levels 2 to 6). An id the level's table lacks warns
// "Unsupported dialogue ID %d for training N!" and gives line 0.
u32 training_subtitleLine(u32 training, unsigned id);
// The subtitle file of training level `training` ("training1.txt" ...), null outside 1 to 5.
const char* training_subtitleFile(u32 training);
// The training number (1 to 5) of a game level, 0 for any other level.
u32 training_ofLevel(int level);

bool training1_Subtitle(unsigned id);
bool training2_Subtitle(unsigned id);
bool training3_Subtitle(unsigned id);
bool training4_Subtitle(unsigned id);
bool training5_Subtitle(unsigned id);

// Shows the line's subtitle, makes the current thread wait for the dialogue,
// plays it. Off the training levels the game stops.
bool training_playDialogue(unsigned id, unsigned long unused = 0);
bool training_stopDialogue();
// The dialogue stream has finished and, with subtitles on, the subtitle
// window has shown its last page.
bool training_isDialogueEnded();
// A button picture at screen position (x, y): texture `texture` of the sprite
// manager's table on a one-letter text. False when no text was made or the
// texture is not in the table.
bool training_displaySprite(eSpriteTextures texture, unsigned x, unsigned y);

// The subtitle window check each main thread does every frame: opens the
// level's subtitle window unless it is open or closed for good.
void training_checkSubtitleWindow(const char* file);
// The end of a closing conversation: the window closed for good.
void training_closeSubtitleWindowForGood();

// ---- blocking polygons and ground markers ----------------------------------------------------

enum : u16 { kTrainingBlockingMarker = 0x8002 };
enum : u8 { kTrainingBlockingTag = 23, kTrainingBlockingFlag = 0x04 };

bool training_ChangeBlockingPolys(bool on);
bool training_ChangePolys(const Point4d& from, const Point4d& to, bool on);
// This frame's standard ground marker at `p`.
bool training_indicatePosition(Point4d* p);

// ---- controller filters (pad 0) -----------------------------------------------------------

enum : u32 {
    kTrainingAlwaysButtons = 0xF900,  // select, start and the four directions
    kBtnL2 = 0x1,
    kBtnR2 = 0x2,
    kBtnL1 = 0x4,
    kBtnR1 = 0x8,
    kBtnTriangle = 0x10,
    kBtnCircle = 0x20,
    kBtnCross = 0x40,
    kBtnSquare = 0x80,
    kBtnL3 = 0x200,
    kBtnR3 = 0x400,
};

bool training_keyExclusive(unsigned long mask, unsigned long second);
bool training_keyDone(unsigned long a, unsigned long b);
bool training_enableStealth(bool on);
bool training_enableLockBeam(bool on);

// ---- player switches and queries --------------------------------------------------------------

bool training_enablePlayerMove(bool on);
bool training_enableVuduveControl(bool on);
bool training_setMoveMode(eMoveMode mode);
bool training_removeLock(eLock g);
bool training_removeAllLocks();
bool training_forceTransparentLock(eLock g, bool on);
u32 training_getLockedCnt();
bool training_checkLockObjects(eLock g);
bool training_markDummyDead(eLock g);
bool training_inNearAttackRange(eLock g);
bool training_SquareDummyCrap();
bool training_resetDummyHit();
u32 training_getDummyKillCnt();
bool training_resetDummyKillCnt();
bool training_saveCurrentPlayerLoc();
bool training_birdLookAndRegainControl();
bool training_enableStealthLock(bool on);
ObjHandle* training_getTrainer();
bool training_checkCheat();

// ---- the step kinds ---------------------------------------------------------------------------

enum eTrainingValue : u32 { kTrainTimer = 0, kTrainA = 1, kTrainB = 2, kTrainC = 3, kTrainD = 4 };

// What one frame of an instruction step came to.
enum eInstruction : u32 {
    kInstructionWaiting = 0,  // before the set-up: the line or the 2 s pause still runs
    kInstructionSetUp = 1,    // the set-up was done this frame; the test runs from the next
    kInstructionTesting = 2,  // tested, not passed, not timed out
    kInstructionPassed = 3,   // the test held: the caller does the success actions
    kInstructionTimedOut = 4, // the timer was set to 0: the caller does the retry
};

// A lesson thread's step state: the thread's step, sleep and dialogue wait,
// and its five floats (the step timer and the attempt counters A to D).
class Lesson {
public:
    explicit Lesson(_Thread* t);
    Lesson();  // the current thread

    _Thread* thread() const { return t; }
    u8 step() const;
    void setStep(u32 s);
    void advance();
    void sleep(u32 frames);
    void terminate();

    float get(eTrainingValue v) const;
    void set(eTrainingValue v, float value);
    float timer() const { return get(kTrainTimer); }
    void setTimer(float value) { set(kTrainTimer, value); }
    float counter(eTrainingValue c = kTrainA) const { return get(c); }
    void setCounter(eTrainingValue c, float value) { set(c, value); }
    // Adds the frame time to the timer.
    void countTimer();
    // The timer is above 2.0 and the dialogue has ended.
    bool spoken() const;

    // Say n: the line is played (the thread waits for it), then the step advances.
    void say(unsigned id);
    // Say n, stay.
    void sayStay(unsigned id);
    // Say n, step k.
    void sayStep(unsigned id, u32 k);
    // Speech wait: true (and the step advanced) once the line is over.
    bool speechWait();

    // One frame of an instruction step on counter `c`.
    template <class SetUp, class Test>
    eInstruction instruction(eTrainingValue c, float timeOut, SetUp setUp, Test test) {
        countTimer();
        const float n = counter(c);
        const bool fast = s_fast_training != 0;
        if (n <= 0.0f && !fast) {
            if (!spoken()) return kInstructionWaiting;
            setUp();
            setCounter(c, n + 1.0f);
            setTimer(0.0f);
            return kInstructionSetUp;
        }
        if (fast && n == 0.0f) {
            setCounter(c, 1.0f);
            setUp();
        }
        if (test()) return kInstructionPassed;
        if (timer() > timeOut) {
            setTimer(0.0f);
            return kInstructionTimedOut;
        }
        return kInstructionTesting;
    }
    // An instruction step on counter `c` that lets the button through and
    // passes once it is pressed.
    eInstruction buttonInstruction(eTrainingValue c, float timeOut, u32 button);
    // How a passed step moves on: the line stopped, counter A 0, the next step.
    void stopLineAndAdvance();

private:
    _Thread* t;
};

// Buttons X: the key records cleared and only X and the always-allowed buttons enabled.
void training_buttons(u32 x);
inline void training_buttonsNone() { training_buttons(0); }
// All buttons: every button enabled, the key records kept.
void training_allButtons();
void training_rStick(bool on);
void training_lStick(bool on);
// Freeze and unfreeze.
void training_freeze(bool on);
void training_stopWalk();
void training_walkTo(const Point4d& p, bool marker = false);
// Freeze and stop walk together, as most success actions do.
void training_freezeAndStop();
// The player's idle test (animation 0 or 6).
bool training_idle();
// "Unless fast training is on, wait until idle": true when the step may go on.
bool training_idleOrFast();
// The player's current animation id (99999 without a player).
u32 training_currAnim();

// ---- the trainer's threads --------------------------------------------------------------------

// The trainer's main thread of a game level (2 to 6), null for any other.
void (*training_mainThreadOf(int level))();

void trainer1Thread_Main();
void trainer2Thread_Main();
void trainer3Thread_Main();
void trainer4Thread_Main();
void trainer5Thread_Main();

void trainer1Thread_Conversation();
void trainer2Thread_Conversation();
void trainer3Thread_Conversation();
void trainer4Thread_Conversation();
void trainer5Thread_Conversation();

void trainer2Trigger_BirdsDisturbed();
void trainer2Thread_BirdsDisturbed();
void trainer3Trigger_BirdsDisturbed();
void trainer3Thread_BirdsDisturbed();
void trainer3Trigger_BoarHit();
void trainer3Thread_BoarHit();

// ---- the lessons (training_lessons1.cpp to training_lessons5.cpp) -----------------------------

void trainer1Thread_PracticeDefense();
void trainer1Thread_PracticeSword();
void trainer1Thread_PracticeRaven();
bool training1_clearLevelChallenge();
bool training1_isLevelChallengeMenuActive();
bool training1_defending();
bool training1_allMotionsRegistered();
bool training1_fAttackSuccess();
bool training1_fComboSuccess();
bool training1_f1m1ComboSuccess();
bool training1_f1m1m2ComboSuccess();
bool training1_isRavenFlyingToPerch();
bool training1_ravenSentToAnotherPerch();

void trainer2Thread_PracticeSingleStealth();
void trainer2Thread_PracticeGroupStealth();
void trainer2Thread_PracticeWallStealth();
bool training2_atGroupStealthTriggerBox();
bool training2_atWallStealthTriggerBox();
bool training2_atWallCorner();
bool training2_closeToWallDummy();
bool training2_getSingleStealthInitialTargetPos(Point4d* p);
bool training2_getGroupStealthInitialTargetPos(Point4d* p);
bool training2_getGroupStealthFinalTargetPos(Point4d* p);
bool training2_getWallStealthInitialTargetPos(Point4d* p);
bool training2_getWallStealthFinalTargetPos(Point4d* p);

void trainer3Thread_PracticeBow();
bool training3_UnlimitedArrows();
bool training3_LimitArrows();
bool training3_DummyFlashingIcon();
bool training3_dummyHeadShot();

void trainer4Thread_PracticeRoofStealth();
void trainer4Thread_PracticeSword2();
bool training4_atSwordTriggerBox1();
bool training4_atSwordTriggerBox2();
bool training4_atRoofStealthTriggerBox();
bool training4_getRoofStealthTargetPos(Point4d* p);
bool training4_getLadderTargetPos(Point4d* p);
bool training4_gotOnRoof();

void trainer5Thread_PracticeTaiaha();
bool training5_allTriLocksHit();
