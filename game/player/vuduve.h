// The player's behaviour: the main state thread, its four strategies, the
// move selector, the stealth-kill variant choosers, the idle choice, the
// trigger handlers and the movement threads; with the pure decision tables
// they are built on.
#pragma once
#include "plt/types.h"
#include "vecmath.h"

class Obj3D;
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

// ---- jumps, hangs and ladders --------------------------------------------------------------

class Actor;
// The thread a jump kind starts and the kind its landing point is asked for
// (none: a null thread).
struct VuduveJumpChoice {
    void (*thread)();
    u32 eJump;
};
VuduveJumpChoice vuduve_jumpOfKind(u32 kind);
// Launch speed and delay of a run or walk off a drop, by the animation playing.
void vuduve_dropLaunch(u32 anim, float* speed, float* delay);
bool vuduveCheckSpawnJump();
bool vuduveCheckSpawnClimbLadder(Actor* a);
bool vuduveCheckSpawnGetOffLadder(Actor* a);
// Where the ladder was found; w the ladder's heading.
Point4d* vuduve_ladderDetectPos();
void vuduveThread_MoveJump();
void vuduveThread_MoveJumpUp1();
void vuduveThread_MoveJumpUp2();
void vuduveThread_MoveJumpUp3();
void vuduveThread_MoveJumpUp4();
void vuduveThread_MoveJumpUp5();
void vuduveThread_MoveJumpDown1();
void vuduveThread_MoveJumpDown2();
void vuduveThread_MoveHang();
void vuduveThread_StartClimbUpLadder();
void vuduveThread_StartClimbDownLadder();
void vuduveThread_ClimbUpLadder();
void vuduveThread_ClimbDownLadder();
void vuduveThread_GetOffLadder();  // parameter: 8 top, 9 bottom

// ---- combat threads -----------------------------------------------------------------------

// Idle block by where the nearest enemy stands (msc_getRelDir4; 8 none).
u32 vuduve_blockIdleAnimOfDir(int relDir);
// Block by defend height (0 to 3; 4 none gives 0) and the idle block playing.
u32 vuduve_blockAnimFor(u32 height, u32 idleAnim);
// Blocked blow: the heavy 241 or by the block playing.
u32 vuduve_blockHitAnimFor(bool heavy, u32 blockAnim);
// The attacker's blow is heavy: kinds 15 and 54, or an axe against the sword.
bool vuduve_blockHitHeavy(u32 attackerKind, bool attackerHasAxe, u32 playerWeapon);
// A blow into the level sticks (sword or axe on surfaces 13 and 15) or bounces.
bool vuduve_weaponSticks(u32 surface, u32 weapon);
u32 vuduve_weaponHitAnim(u32 weapon, bool stuck, bool left);
// An arrow's damage against an enemy: a body shot kills in the character's
// arrow-hit count (2 when 0); a head shot on a living one 1.25 times its most.
float vuduve_arrowBodyDamage(float maxHitPoints, u32 arrowHits);
float vuduve_arrowHeadDamage(float maxHitPoints);
// The frames of a put-away, draw or pull-out by weapon.
u32 vuduve_putAwayFrame(u32 weapon);
u32 vuduve_pullOutAnim(u32 weapon);
u32 vuduve_pullOutFrame(u32 weapon);

bool vuduveSetBlockIdleAnim(ObjHandle* player);
bool vuduveSetBlockAnim(ObjHandle* player);
bool vuduveSetBlockHitAnim(ObjHandle* player);
bool vuduveSetBlockToIdleAnim(ObjHandle* player);
void vuduveThread_DefendBlockIdle();
void vuduveThread_DefendBlock();
void vuduveThread_DefendBlockHit();
void vuduveThread_CounterThrowDefended();  // parameter: kind
// The bow's shot in its three moves: an arrow nocked on the string (the
// player's only child, he its parent), let go (off the joint; he stays its
// parent), and, once launched, its collisions on and one arrow less.
ObjHandle* vuduve_nockArrow(Player* p);
Obj3D* vuduve_releaseArrow(Player* p);
void vuduve_afterLaunch(Player* p, Obj3D* a);
void vuduveThread_FireArrow();
void vuduveThread_FireArrow2();
bool vuduve_checkFireArrow2Release(Player* p);
bool vuduve_checkBowLock(Player* p, ObjHandle* h);
void vuduveThread_ChangeWeapon();   // parameters: next weapon, quick
void vuduveThread_PutAwayWeapon();  // parameters: hint, quick follow
void vuduveThread_PullOutWeapon();  // parameters: weapon, quick
void vuduveThread_PickupWeapon();   // parameter: weapon slot
void vuduveThread_WeaponHitEnv();   // parameter: surface code
u32 vuduveDefend_SelectThread();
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
