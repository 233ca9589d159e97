// Hit reactions: the classification of a blow (posture, height, power,
// direction) into the shared knockback parameters, and the choice of the
// victim's reaction thread; also the ring of cut-off body parts of a level.
#pragma once
#include <cstddef>

#include "collis/msc.h"
#include "combat/anmcmd.h"
#include "obj/actor.h"
#include "plt/types.h"

struct ObjHandle;

enum { kKnockbBodyPartRing = 8 };
// Creates the body-part ring buffer (8 entries) at the level start and
// empties the list of blocked attackers.
void knockb_init();
int knockb_ringEntries();

// The victim's postures as a blow is classified by them (ePosture, kept by
// the actor).
inline constexpr ePosture kPostureStanding = ePosture(0);
inline constexpr ePosture kPostureStandingMscobj = ePosture(1);  // standing after a level-object blow
inline constexpr ePosture kPostureKilled = ePosture(2);
inline constexpr ePosture kPostureReaction = ePosture(3);
inline constexpr ePosture kPostureStaggered = ePosture(4);  // to the knees
inline constexpr ePosture kPostureHeavyFall = ePosture(5);
inline constexpr ePosture kPostureFloor = ePosture(6);
inline constexpr ePosture kPostureKneeling = ePosture(7);
inline constexpr ePosture kPostureGettingUp = ePosture(8);
inline constexpr ePosture kPostureCrawling = ePosture(9);

enum eHitPower : u32 { kHitNormal = 0, kHitHeavy = 1, kHitSevering = 2 };

// The cut-off-parts mask of an actor.
enum : u32 {
    kCutLeftLeg = 0x1,
    kCutRightLeg = 0x4,
    kCutRightArm = 0x10,
    kCutLeftArm = 0x40,
    kCutUpperBody = 0x100,
    kCutHead = 0x400,
};

// The blow being handled; the reaction threads read it in their first step.
class KnockbParam {
public:
    u32 weapon;  // eWeapon of the attacker, 0 when it is no actor
    ePosture posture;
    eAttackHeight attackHeight;
    eHitPower hitPower;
    eDir hitDir;
    eAttackHeight band;  // 13 high, 14 mid, 15 low
    ObjHandle* sender;

    KnockbParam();
    void set(ePosture p, eAttackHeight h, eHitPower power, eDir dir, eAttackHeight b, u32 w, ObjHandle* s);
    // The attacker, or null (and cleared) once its object has gone.
    ObjHandle* getSender();
};
static_assert(sizeof(KnockbParam) == 28);
static_assert(offsetof(KnockbParam, hitDir) == 16 && offsetof(KnockbParam, sender) == 24);

KnockbParam* knockb_getParam();

// ---- classification rules -------------------------------------------------------------

// 0, 1, 9, 13 high (13); 2, 5-8, 10, 14 mid (14); the rest low (15).
eAttackHeight knockb_getHeightBand(eAttackHeight h);
bool knockb_isTripHeight(eAttackHeight h);
// A low or trip blow (3, 4, 11, 12) trips when the victim stands inside the
// attacker's trip cylinder, else it is a low blow; other heights stay.
eAttackHeight knockb_tripOrLow(eAttackHeight h, bool insideTripRadius);
// Whether victim stands inside the trip cylinder around attacker (radius
// GameTune 133, half-height 3.0).
bool knockb_insideTripRadius(const Point4d* attacker, const Point4d* victim);

// What the power rule reads of the blow.
struct KnockbPowerIn {
    bool noPowerBit;  // bit 0x4 of the victim's second status word
    bool levelObjectSender;
    s32 victimHitPoints;
    bool victimIsPlayer;
    bool hasSender;
    bool senderIsActor;
    bool senderIsPlayer;
    u32 senderWeapon;
    u32 senderAnim;
};
eHitPower knockb_hitPowerRule(const KnockbPowerIn& in);

// What the direction rule reads of the blow.
struct KnockbDirIn {
    bool levelObjectSender;
    bool hasSender;
    bool senderIsFighter;  // an enemy or the player
    bool senderUnarmed;
    ePosture victimPosture;
    bool victimIsPlayer;
    u32 victimAnim;
    float victimFacing;
    float senderFacing;
    float senderAngle;  // heading from the victim to the sender's position
    eAttackHeight height;
};
eDir knockb_hitDirRule(const KnockbDirIn& in);

// ---- reaction choice -------------------------------------------------------------------

enum eKnockbReaction : u8 {
    kKbNone = 0,
    kKbGetDizzy,
    kKbHitInBalls,
    kKbTopHead,
    kKbFrontHead,
    kKbSideHead,
    kKbBehindHead,
    kKbDcutTorso,
    kKbUpcutTorso,
    kKbSideTorso,
    kKbBehindTorso,
    kKbTrip,
    kKbLeg,
    kKbKneeDcut,
    kKbKneeUpcut,
    kKbFrontWithLegsMissing,
    kKbBackWithLegsMissing,
    kKbLeftWithLegsMissing,
    kKbRightWithLegsMissing,
    kKbFloor,
    kKbCrawl,
    kKbFlinch,
};

// A reaction thread and its parameters, chosen before it is started.
struct KnockbChoice {
    eKnockbReaction thread;
    u32 power;
    u32 side;  // for the floor thread: the direction
    bool operator==(const KnockbChoice&) const = default;
};

// What the choice reads of the victim and the attacker besides the blow.
struct KnockbVictim {
    bool isPlayer;
    bool isEnemy;
    bool alive;
    u32 cutMask;
    bool leftFootForward;
    u32 anim;
    u32 playerWeapon;  // the weapon the player holds
    u32 playerAnim;
    bool attackerIsPlayer;
    bool nearAttacker;  // within 2.0 across and 2.0 in height
};

KnockbChoice knockb_chooseStanding(const KnockbParam& p, const KnockbVictim& v);
KnockbChoice knockb_chooseGetup(const KnockbParam& p, const KnockbVictim& v);
// By posture: standing, getting up, floor, crawl, or none.
KnockbChoice knockb_choosePosture(const KnockbParam& p, const KnockbVictim& v);
// The flinch a living player plays instead of a reaction: 130 front,
// 132 right, 139 left, 141 back.
u32 knockb_flinchAnim(eDir dir);
// The turn in degrees of a player aiming the bow before he flinches.
u32 knockb_flinchAimTurn(eDir dir);
// The player running (animation 42 or 43) at 1.0 or more and struck from
// behind trips.
bool knockb_runAwayTrips(u32 anim, float speed, eDir attackerDir);

// ---- counters -------------------------------------------------------------------------

// The attackers the player blocked on the level: at most 8, each once.
struct KnockbBlockList {
    enum { kMax = 8, kDoneAt = 6 };
    u32 ids[kMax];
    u32 count;
    // Adds id unless listed or full; true when this addition reached six.
    bool add(u32 id);
};
KnockbBlockList* knockb_getBlockList();

// The practice dummy's arrow hits: high (attack height 1 or 9) and others,
// each saturating at 255.
void knockb_countDummyArrowHit(u8 counters[2], eAttackHeight h);

// ---- on actors ----------------------------------------------------------------------------

// The blow's height from the victim's first collision record of this frame
// (1 when none), low blows made trips inside the trip radius.
eAttackHeight knockb_getAttackHeight(Actor* victim);
eHitPower knockb_getHitPower(Actor* victim);
eDir knockb_getHitDir(Actor* victim);
// True when the blow's sender is a level object.
bool knockb_checkHitByMscobj();
bool knockb_doingLegFarReaction(Actor* a);
// The impact direction: the attacker's normalised velocity for an enemy or
// the player, else 0.02 on each axis; false for no attacker.
bool knockb_calcNormalImpactVelocity(Actor* victim, ObjHandle* attacker);
// What the reaction tables read of the victim.
KnockbVictim knockb_victimOf(Actor* victim);
// Chooses the victim's reaction for fKnockbParam; the thread is started
// from the choice.
KnockbChoice knockb_posture(Actor* victim);
// The debug entry: the parameters taken as they are given.
KnockbChoice knockb_execute(Actor* victim, KnockbParam* p);

// ---- triggers -------------------------------------------------------------------------------

// Starts the chosen reaction thread on the victim's Path with (power, side);
// false when the choice is none or its thread is not made.
bool knockb_startReaction(Actor* victim, const KnockbChoice& c);
// The handlers of signal 1 (hit) and signal 32 (blocked): the victim is the
// current path's owner, the attacker the trigger's sender.
void knockb_trigger();
void knockb_block_trigger();
