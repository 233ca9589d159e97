// The player's behaviour: the main state thread, its four strategies, the
// move selector, the stealth-kill variant choosers, the idle choice, the
// trigger handlers and the movement threads; with the pure decision tables
// they are built on.
#pragma once
#include "plt/types.h"

class Player;
struct ObjHandle;

// Moves the selector returns; 999: none.
enum : u32 {
    kMoveWalk = 27,
    kMoveRun = 28,
    kMoveCombatRun = 29,
    kMoveCombatStepFront = 30,
    kMoveCombatStepBack = 31,
    kMoveCombatStepLeft = 32,
    kMoveCombatStepRight = 33,
    kMoveSideWalkLeft = 34,
    kMoveSideWalkRight = 35,
    kMoveStealthWalk = 38,
    kMoveRoofWalk = 39,
    kMoveStealthStepFront = 40,
    kMoveStealthStepBack = 41,
    kMoveStealthStepLeft = 42,
    kMoveStealthStepRight = 43,
    kMoveWallWalk = 47,
    kMoveClimbUp = 48,
    kMoveClimbDown = 49,
    kMoveLeaveRoof = 60,
    kMoveNone = 999,
};

// ---- decision tables ---------------------------------------------------------------------

// What the move selector reads.
struct VuduveSelectInput {
    u32 moveMode;
    bool locked;
    int padDir;       // eDir, 10 neutral
    float angle;      // world heading of the stick, 99999.0 neutral
    float speed;      // left stick speed, 0 for the D-pad
    float facing;
    float cliffDir;
    u32 contactFlags;  // the collider's contact bits
    bool canMove;      // the actor may move along the angle
    bool hasTarget;    // stealth: the first stealth-lock slot is filled
    bool moveToTarget;  // a training lesson drives the player to a point
    float headingToTarget;
};
struct VuduveSelectResult {
    u32 move;
    u32 dir;         // eDir, 10 none
    bool leaveRoof;  // also sets move mode 1 and camera mode 1
};
VuduveSelectResult vuduve_selectMove(const VuduveSelectInput& in);

// The turn the move strategy starts.
enum : u32 { kTurnNone = 0, kTurn180 = 1, kTurnNormal = 2, kTurnSmall = 3 };
struct VuduveTurnInput {
    u32 moveMode;
    bool locked;
    float timeSinceRun, timeDuringRun;
    u32 anim;
    float animTime;
    float speed;
    bool turnAnimOn;
    bool trainingMoveTo;
    float facing;
    float target;
};
u32 vuduve_chooseTurn(const VuduveTurnInput& in);
// Degrees passed to the turn threads: the heading in whole degrees, truncated.
int vuduve_turnDegrees(float heading);

// The stealth-kill variants a level-object word gives (out-of-range: 0).
u32 vuduve_singleVariantOfWord(u32 word);
u32 vuduve_doubleVariantOfWord(u32 word);
u32 vuduve_wallVariantOfWord(u32 word);
// The random-stealth choices by the keys held on pad 0 (255: none of the
// keys, the random number decides).
enum : u32 { kVariantByRandom = 255 };
u32 vuduve_singleVariantByKeys(u64 keys);
u32 vuduve_singleVariantByRandom(int r);
u32 vuduve_wallVariantByKeys(u64 keys);
u32 vuduve_wallVariantByRandom(int r);

// The idle choice.
struct VuduveIdleInput {
    u32 moveMode;
    bool wallCorner;
    u32 alertState;
    bool onFerry;
    bool raven;          // the player has a raven
    bool ravenHere;      // it is landing within 5.0 or sits on the player
    bool ravenLanding;   // its current thread lands on the player
    u32 currAnim;
    bool currDone;
};
struct VuduveIdleChoice {
    bool change;
    u32 anim;
    u32 flags;
    bool zeroVelocity;
};
VuduveIdleChoice vuduve_chooseIdle(const VuduveIdleInput& in);

// The move animation.
struct VuduveMoveAnimInput {
    bool onStairs;
    u32 weapon;
    u32 moveMode;
    float padSpeed;
    float walkLimit;  // tuning slot 157
    u32 alertState;
    u32 currAnim;
    u32 currFrame;
    float timeInAnim;
};
struct VuduveMoveAnimChoice {
    bool change;
    u32 anim;
    u32 startFrame;
    u32 blend;
    bool setSlowRate;  // the rate becomes slot 158
    bool setFullRate;  // the rate becomes 30.0
};
VuduveMoveAnimChoice vuduve_chooseMoveAnim(const VuduveMoveAnimInput& in);
// The asked move-animation rate for a pad speed.
float vuduve_askedMoveRate(float padSpeed, float walkLimit, float slowest);
// The rate eased toward the asked one by at most 0.1 and clamped.
float vuduve_easeMoveRate(float rate, float asked, float slowest);
// The small turn's rate for the next frame.
float vuduve_smallTurnRate(float rate, float stickSpeed);
// The footstep sound of a walk or run frame (99999: none); the run's only
// with environment particles on.
enum : u32 { kNoFootstep = 99999 };
u32 vuduve_footstepSound(u32 anim, u32 frame, u32 frameCounter, bool envParticles);

// ---- the state functions ------------------------------------------------------------------

void vuduveThread_Main();
bool vuduveAttack_MainStrat();
bool vuduveDefend_MainStrat();
bool vuduveMove_MainStrat();
bool vuduveAction_MainStrat();
u32 vuduveMove_SelectThread(u32* dir);
u32 vuduveGetSingleStealthMode(Player* p);
u32 vuduveGetDoubleStealthMode(Player* p);
u32 vuduveGetWallStealthMode(Player* p);
bool vuduveSetIdleAnim(ObjHandle* player, bool force);
void vuduveThread_CombatIdleToNormalIdle();
bool vuduveCheckSpawnTurn();
void vuduveObjCollide_trigger();
void vuduveTriggerChangeWeapon_trigger();
void vuduveWeaponHitEnv_trigger();

float vuduveCalcMoveAnimSpeed(ObjHandle* player, float* speed);
bool vuduveSetMoveAnim(ObjHandle* player);
bool vuduveSetCombatStepAnim(ObjHandle* player, u32 dir);
bool vuduveSetStealthStepAnim(ObjHandle* player, u32 dir);
void vuduveThread_MoveWalk();
void vuduveThread_MoveRun();
void vuduveThread_MoveStop();
void vuduveThread_MoveCombatRun();
void vuduveThread_MoveCombatSideWalk();
void vuduveThread_MoveCombatStep();
void vuduveThread_MoveTurn();
void vuduveThread_MoveTurn90less();
void vuduveThread_MoveTurn180();
void vuduveThread_MoveStealthWalk();
void vuduveThread_MoveStealthStep();
void vuduveThread_MoveToTargetPos();

// ---- wall and roof stealth, stealth kills ----
// Thread words: sides are eDir (2 right, 6 left, 0 straight); a bool as 0/1.
void vuduveThread_BackAgainstWall();     // outside corner
void vuduveThread_OffWall();             // side
void vuduveThread_MoveWallWalk();        // side
void vuduveThread_MoveWallRotate();      // side
void vuduveThread_StartRoofStealth();
void vuduveThread_EndRoofStealth();
void vuduveThread_MoveStealthRoofWalk();  // side
void vuduveThread_MoveRoofRotate();       // side
void vuduveThread_SingleStealth();        // variant
void vuduveThread_GrabNailToWall();       // side, variant
void vuduveThread_GrabJumpDown();         // variant
void vuduveThread_StartKillCombo();       // variant, combo already pressed
void vuduveThread_StealthCombo2S();
void vuduveThread_StealthCombo2T();
void vuduveThread_StealthCombo3T();
bool vuduve_braceCliff(Player* p, u32 side, bool* corner);
bool vuduve_braceCliffTest1(Player* p, u32 side, float* distance, float* normalHeading);
bool vuduve_braceCliffTest2(Player* p, u32 side, float* distance, float* normalHeading);
bool vuduve_braceCliffTest3(Player* p, u32 side, float* distance, float* normalHeading);
bool vuduve_restoreWallMode(Player* p);
bool vuduve_restoreRoofMode(Player* p);

// The level's stealth-kill counters and the challenge each completes.
enum eStealthCounter : u32 {
    kStealthCountSingle = 0,
    kStealthCountTwoCombo = 1,
    kStealthCountWall = 2,
    kStealthCountRoof = 3,
    kStealthCountThreeCombo = 4,
};
// The challenge a counter completes when it reaches n; 0 none.
u32 vuduve_stealthChallengeAt(eStealthCounter c, u32 n);
// Raises the counter and marks the challenge it completes; the challenge id, 0 none.
u32 vuduve_raiseStealthCounter(eStealthCounter c);
