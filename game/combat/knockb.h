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
// Sets the ring of loose body parts up (8 entries) at the level start and
// empties the list of blocked attackers.
void knockb_init();
// The loose parts the ring holds, oldest first.
u32 knockb_ringCount();
ObjHandle* knockb_ringEntry(u32 i);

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
    kKbGroundAttackReaction,
    kKbHeadMissing,
    kKbTorsoMissing,
    kKbHitByMscobj,
    kKbHitByMscobjNonStanding,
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

// ---- reaction threads -------------------------------------------------------------------

// Thread ids: every knockback thread writes one of 500 to 537.
enum : u16 {
    kKnockbThreadFirst = 500,
    kKnockbThreadLast = 537,
    kKnockbProneIdleId = 531,
    kKnockbGetupId = 533,
    kKnockbCrawlDeathId = 535,
    kKnockbCrawlId = 524,
    kKnockbGrabbedId = 526,
};
// Third status word: an enemy that may not crawl, and one that will crawl
// when it dies lying face down.
enum : u32 { kFlags3NoCrawl = 0x800, kFlags3WillCrawl = 0x1000 };
// The cut-off parts that keep a body from crawling: an arm, the upper body
// or the head.
enum : u32 { kCutBlocksCrawl = kCutRightArm | kCutLeftArm | kCutUpperBody | kCutHead };

bool knockb_isKnockbThreadId(u32 id);
// Crawling allowed: no 0x800 in the third status word, no bow in hand and
// none of the parts of kCutBlocksCrawl gone.
bool knockb_npcCanCrawl(Actor* a);
// The crawl chance: a body allowed to crawl gets the will-crawl bit with the
// probability of its crawl rate in tenths (a rate of 0 counts as 10).
bool knockb_npcCrawlChance(Actor* a);

// The enemies' reactions (power, side) and states, and the thread of a
// choice.
void knockb_npcThread_FrontHead();
void knockb_npcThread_TopHead();
void knockb_npcThread_BehindHead();
void knockb_npcThread_SideHead();
void knockb_npcThread_DcutTorso();
void knockb_npcThread_UpcutTorso();
void knockb_npcThread_BehindTorso();
void knockb_npcThread_SideTorso();
void knockb_npcThread_Leg();
void knockb_npcThread_Trip();
void knockb_npcThread_KneeDcut();
void knockb_npcThread_KneeUpcut();
void knockb_npcThread_Floor();
void knockb_npcThread_HitInBalls();
void knockb_npcThread_GetDizzy();
void knockb_npcThread_GroundAttackReaction();
void knockb_npcThread_HeadMissing();
void knockb_npcThread_TorsoMissing();
void knockb_npcThread_FrontWithLegsMissing();
void knockb_npcThread_BackWithLegsMissing();
void knockb_npcThread_LeftWithLegsMissing();
void knockb_npcThread_RightWithLegsMissing();
void knockb_npcThread_HitByMscobj();
void knockb_npcThread_HitByMscobj_NonStanding();
void knockb_npcThread_Grabbed();
void knockb_npcThread_DoProneIdle();
void knockb_npcThread_DoKneeIdle();
void knockb_npcThread_DoGetup();
void knockb_npcThread_DoCrawlGetup();
void knockb_npcThread_DoCrawlDeath();
void knockb_npcThread_Crawl();
void knockb_npcThread_crawl();

// The player's.
void knockb_vuduveThread_FrontHead();
void knockb_vuduveThread_TopHead();
void knockb_vuduveThread_BehindHead();
void knockb_vuduveThread_SideHead();
void knockb_vuduveThread_DcutTorso();
void knockb_vuduveThread_UpcutTorso();
void knockb_vuduveThread_BehindTorso();
void knockb_vuduveThread_SideTorso();
void knockb_vuduveThread_Leg();
void knockb_vuduveThread_Trip();
void knockb_vuduveThread_KneeDcut();
void knockb_vuduveThread_KneeUpcut();
void knockb_vuduveThread_Floor();
void knockb_vuduveThread_GetDizzy();
void knockb_vuduveThread_GroundAttackReaction();
void knockb_vuduveThread_HeadMissing();
void knockb_vuduveThread_HitByMscobj();
void knockb_vuduveThread_HitByMscobj_NonStanding();
void knockb_vuduveThread_LadderHeavy();
void knockb_vuduveThread_HitByDorizeza();
void knockb_vuduveThread_DoProneIdle();
void knockb_vuduveThread_DoKneeIdle();
void knockb_vuduveThread_DoGetup();
void knockb_vuduveThread_DoCrawlGetup();
void knockb_vuduveThread_DoCrawlDeath();
void knockb_vuduveThread_Crawl();
void knockb_vuduveThread_crawl();

using KnockbThreadFn = void (*)();
// The thread of a reaction in the victim's family; null for none.
KnockbThreadFn knockb_npcThreadOf(eKnockbReaction r);
KnockbThreadFn knockb_vuduveThreadOf(eKnockbReaction r);

// The player's early get-up from lying: a button of this mask newly down on
// pad 0, or either stick off its rest.
enum : u32 { kKnockbGetupKeys = 0xF6FF };

class Player;
class Boss;
// The weapon the group director names for the creature to steal leaves the
// player for the creature.
bool knockb_vuduveCheckDropWeapon(Actor* player, Boss* creature);

// ---- special reactions -------------------------------------------------------------------

// An enemy struck by the player's ground attack, or the player lying,
// crawling or still tall in posture 3 or 8, gets the ground-attack reaction.
bool knockb_checkGroundAttackReaction(Actor* victim);
// The player running at full tilt (animation 42 or 43) struck from behind
// trips: his threads end and the trip (power, 0) starts.
bool knockb_checkRunAwayKnockb(Actor* victim, Actor* attacker);
// A level object's blow on a victim not dead, reacting, fallen heavily or
// crawling: its threads end and the level-object reaction starts.
bool knockb_checkHitByMscobjReaction(Actor* victim);

// ---- dismemberment ---------------------------------------------------------------------

// What the current blow cut off: 0x400 the head, 0x550 the upper body.
extern u32 g_partsRemovedThisFrame;
enum : u32 { kPartsRemovedHead = 0x400, kPartsRemovedTorso = 0x550 };

// Decides and performs a cut for the current blow; true when a part came off.
bool knockb_checkDislocate(ObjHandle* victim);
ObjHandle* knockb_dislocateHead(ObjHandle* victim);
// Side 6 cuts the left limb, any other the right one.
ObjHandle* knockb_dislocateLeg(ObjHandle* victim, eDir side);
ObjHandle* knockb_dislocateArm(ObjHandle* victim, eDir side);
ObjHandle* knockb_dislocateTorso(ObjHandle* victim, bool keepAnimation);
// The character-memory test of an upper-body cut.
bool knockb_canDislocateTorso(ObjHandle* victim);

// The flying pieces of one armour slot; true when the first was made.
bool knockb_dislocateArmorHead(Actor* victim, Vector3d* velocity);
bool knockb_dislocateArmorTorsoFront(Actor* victim, Vector3d* velocity);
bool knockb_dislocateArmorTorsoBack(Actor* victim, Vector3d* velocity);
bool knockb_dislocateArmorLeftArm(Actor* victim, Vector3d* velocity);
bool knockb_dislocateArmorRightArm(Actor* victim, Vector3d* velocity);
bool knockb_dislocateArmorLeftLeg(Actor* victim, Vector3d* velocity);
bool knockb_dislocateArmorRightLeg(Actor* victim, Vector3d* velocity);
bool knockb_dislocateArmorFlag(Actor* victim, Vector3d* velocity);
// The armour function of an inventory slot (3 and 4 both the torso's pair).
using KnockbArmorFn = bool (*)(Actor*, Vector3d*);
KnockbArmorFn knockb_armorFunction(u32 slot);
// Launches up to four pieces with their velocities.
bool knockb_dislocateArmorTypeParts(ObjHandle** pieces, Vector3d* velocities);
// Knocks an armoured enemy's flag off, once.
bool knockb_checkKnockOffFlag(Actor* actor, Vector3d* velocity);
bool knockb_setArmorColor(Actor* victim, ObjHandle** pieces, int count);
// The spread of a loose part: each axis of base × 0.1 made non-negative,
// times a random integer in [-10, 10] (upward [0, 10]).
void knockb_addNoiseToVelocity(Vector3d* velocity, Vector3d base);

// The ring of the eight newest loose parts.
void knockb_reset();
void knockb_removeAllBodyParts();
void knockb_removeReference(ObjHandle* dying);
bool knockb_removeTorso();
int knockb_getTorsoCnt();

// ---- the camera's answer to a hit on the player ------------------------------------------

// The option of the shake or the wobble applied to a strength: 0 takes a
// quarter off, 1 keeps it, 2 adds a quarter, others add a half; at most 100.
float knockb_scaleByOption(float strength, u32 option);
bool knockb_cameraWobble(Actor* victim);
bool knockb_cameraShake(Actor* victim, ObjHandle* attacker, bool blocked);
