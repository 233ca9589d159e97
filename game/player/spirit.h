// The raven spirit that goes with the player: its record and life cycle,
// the perches it can be sent to and the highlighted one, the perch markers,
// the texture set of its region, the enemy-visibility boxes it passes, the
// things its view can lock on to; its state machine and perch flight; its
// camera and bird's-eye view; and its errands around the player.
#pragma once
#include "obj/actor.h"

struct Icon;
class Waypos;
struct envTrigger;
struct envTriggerHitInfo;
enum FaderEvent : int;

enum eRavenState : u32 {
    kRavenInit = 0,
    kRavenOffScreen = 1,
    kRavenFlyToPerch = 2,
    kRavenRecalled = 3,
    kRavenFlyToPlayer = 4,
    kRavenSwooping = 5,
    kRavenOnPlayer = 6,
    kRavenAtPerch = 7,
    kRavenLooking = 8,
    kRavenFollowing = 9,
    kRavenPlayerDead = 10,
    kRavenResting = 11,
    kRavenBringItem = 12,
};

enum : u32 {
    kSpiritStatusPerchView = 0x200000,
    kSpiritStatusSlide = 0x40000,
    kSpiritSignalsDecided = 0x1B000000,  // look, recall, deactivate, fly to waypoint
    kSpiritActivePlayer = 8,             // the active perch index that means the player
    kSpiritMaxPerches = 8,
    kSpiritMaxTriggerBoxes = 8,
    kSpiritMaxZoomTargets = 32,
};

enum : u32 {
    kRavenAnimPerched = 0,
    kRavenAnimFlap = 3,
    kRavenAnimGlide = 4,
    kRavenAnimTakeOff = 5,
    kRavenAnimLand = 6,
};

// The raven's game switches: debug options with their defaults.
struct SpiritSettings {
    u8 ravenOnVuduve = 1;      // the raven starts on the player's shoulder
    u8 ravenCamera = 1;        // flights take the camera along
    u8 combatView = 0;         // no raven view while the player fights
    u8 inGameHints = 1;
};
extern SpiritSettings gSpiritSettings;

struct SpiritZoomTarget {
    ObjHandle* handle;
    Icon* icon;

    void clear() {
        handle = nullptr;
        icon = nullptr;
    }
    bool isSet() const { return handle || icon; }
    bool isEquivalent(const SpiritZoomTarget& o) const {
        return (handle && handle == o.handle) || (icon && icon == o.icon);
    }
    bool getCenter(Point4d* out) const;
};

struct SpiritZoomEntry {
    SpiritZoomTarget target;
    s32 screenX, screenY, depth;
};

class Spirit : public Actor {
public:
    eRavenState state;
    u16 initialPerches[kSpiritMaxPerches];
    u32 initialPerchCnt;
    u32 activeInitialPerch;
    u16 currPerch;
    u16 perches[kSpiritMaxPerches];
    u32 perchCnt;
    u32 activePerch;
    Icon* perchIcons[kSpiritMaxPerches];
    u32 iconsUsed;
    float savedFocalLength;
    float ravenFocalLength;
    s8 ravenTextureSet;
    s8 playerTextureSet;
    u8 lookRequest;
    u8 recallArmed;
    u8 moved;
    u8 snapZoom;
    u8 lookFrames;
    u8 birdEyeRequestPending;
    u8 birdEyeRequestValue;
    u8 triggerFrame;
    u8 storyPerch;
    u8 fadeBackPending;
    u32 useLeanTarget;
    Point4d leanTarget;
    u32 zoomTargetCnt;
    SpiritZoomEntry zoomTargets[kSpiritMaxZoomTargets];
    float timeSincePadInput;
    SpiritZoomTarget currZoomTarget;
    SpiritZoomTarget prevZoomTarget;
    envTrigger* triggerBoxes[kSpiritMaxTriggerBoxes];
    u32 lastAnim;
    float timeInAnim;
    Point4d prevPos;

    bool init(const char* name);
    bool reset();
    bool update();
    bool draw();
    bool destroy();
    bool removeReference(ObjHandle* dying);

    bool setState(eRavenState s);
    bool changePlayer1TextureSet(s32 set);
    bool requestBirdEyeSprite(bool on) {
        birdEyeRequestPending = 1;
        birdEyeRequestValue = on ? 1 : 0;
        return true;
    }
    bool setLeanTargetPos(float x, float y, float z) {
        leanTarget = Point4d(x, y, z, 1.0f);
        useLeanTarget = 1;
        return true;
    }
    bool killZoomToObject() {
        currZoomTarget.clear();
        return true;
    }

    // ---- perches ----
    u16 getActivePerch() const;
    u16 getActiveInitialPerch() const;
    u16 getPerch(u32 i) const { return i < perchCnt && i < kSpiritMaxPerches ? perches[i] : 9999; }
    u16 getInitialPerch(u32 i) const {
        return i < initialPerchCnt && i < kSpiritMaxPerches ? initialPerches[i] : 9999;
    }
    bool setPerch(u32 i, u16 w) {
        if (i < kSpiritMaxPerches) perches[i] = w;
        return true;
    }
    bool setActivePerch(u32 i) {
        activePerch = i;
        return true;
    }
    bool setActiveInitialPerch(u32 i) {
        activeInitialPerch = i;
        return true;
    }
    bool atPerch(u32 i, float radius, float height);
    bool atInitialPerch(u32 i, float radius, float height);
    bool setCurrPerchWaypos(u16 w);
    void resetPerches();
    void resetInitialPerches();
    bool checkInitialPerch(u16 w);
    bool updateInitialPerches();
    bool updatePerches();
    // The active choice among a list (the player's too when allowed); 255 none.
    u32 chooseActive(const u16* list, u32 count, bool offerPlayer);
    // True while the active choice is the player (the index field, not the
    // waypoint answer, so that waypoint 8 is never taken for the player).
    bool playerChosen() const { return activePerch == kSpiritActivePlayer; }

    // ---- markers, texture sets, triggers, zoom ----
    bool drawIcon(const Point4d& at, bool selected);
    bool updateTextureSet();
    bool updateTriggers();
    bool updateTriggerBoxes();
    bool addTriggerBox(envTrigger* t);
    bool isTriggerBoxCurrent(const envTrigger* t) const;
    void resetTriggerBoxes();
    bool updateZoomTargetInfo();
    bool isZoomTarget(_Obj* o) const;
    bool addZoomTargetInfo(const SpiritZoomTarget& t);
    bool zoomToObject();
};

// The player's first raven; null without one.
Spirit* spirit_get();
u32 spiritRaven_getPerchType(const Waypos* w);
bool spiritRaven_checkDisabledSwitchPerch(const Waypos* w);
bool spiritRaven_checkDisabledLadderPerch(const Waypos* w);
bool spiritRaven_checkBringItemToVuduve(Spirit* s);
bool spiritRaven_isOnVuduve(Spirit* s);
bool spiritRaven_isTryingToLand(Spirit* s);
bool isRavenAtPerch();
bool spirit_envTriggerCallback(envTriggerHitInfo* hit, u32 raven);

// ---- state machine and flight ----
bool spiritRaven_setState(Spirit* s, eRavenState st);
bool spiritRaven_setOffScreenPosition(Spirit* s);
bool spiritRaven_update(Spirit* s);
bool spiritRaven_reset(Spirit* s);
bool spiritRaven_loadAtPerch(Spirit* s, u16 w);
bool spiritRaven_computeFlightYSpeed(Spirit* s, float minimum);
bool spiritRaven_glideNowAndThen(Spirit* s);
bool spiritRaven_checkRecall(Spirit* s);
bool spiritRaven_checkGotoInitialPerch(Spirit* s);
bool spiritRaven_checkFlyAway(Spirit* s);
bool spiritRaven_checkFollow(Spirit* s);
bool spiritRaven_checkStopFollow(Spirit* s);
bool spiritRaven_checkBossFlyAway(Spirit* s);
bool spiritRaven_checkFlyAndLandOnVuduve(Spirit* s);
bool spiritRaven_setAnim(Spirit* s, u32 anim, bool loop);
bool spiritRaven_animDone(Spirit* s);
void msc_CatmullRom(const Point4d& p0, const Point4d& p1, const Point4d& p2, const Point4d& p3, float t, Point4d* out);

void spiritRavenThread_Main();
void spiritRavenThread_FlyToWaypos();
void spiritRavenThread_FlyToNextWaypos();
void spiritRavenThread_FlyToTgtPos();
void spiritRavenThread_TakeOff();
void spiritRavenThread_Land();
void spiritRavenTrigger_FlyToWaypos();
void spiritRavenTrigger_Recall();
void spiritRavenTrigger_Look();
void spiritRavenTrigger_FlyAway();
void spiritRavenTrigger_HitObj();

// ---- camera and bird's-eye view ----
bool needFadeToSpiritView(const Spirit* s);
bool spiritRaven_playerInDifferentTextureSet(const Spirit* s);
bool spiritRaven_cutToRavenFollowCamera(Spirit* s);
bool spiritRaven_activateFollowCam(Spirit* s);
bool spiritRaven_startTransitionToLookCam(Spirit* s);
bool spiritRaven_backToVuduveCamera(Spirit* s);
bool spiritRaven_activateVuduveCam(Spirit* s);
bool spirit_backToNormalCamera();
void spiritRaven_toRavenFollowCamPhase1(FaderEvent e, unsigned int raven);
void spiritRaven_toRavenLookCamPhase1(FaderEvent e, unsigned int raven);
void spiritRaven_toVuduveCamPhase1(FaderEvent e, unsigned int raven);
bool spiritRaven_requestBirdEye(bool on);
bool spiritRaven_executeBirdEyeSprite(bool on);
bool spiritRaven_checkGotoActivePerch(Spirit* s);
bool spiritRaven_endCameraOnSpirit(Spirit* s);
bool spiritRaven_vudHitDuringCameraOnSpirit(Spirit* s);
bool training_ravenBackToVuduveCamera();
bool spiritRaven_updateViewButton(Spirit* s);
bool spiritRaven_updatePlayerControl(Spirit* s);
void spiritRavenThread_Look();

// ---- errands around the player ----
bool spiritRaven_getLandingPosOnActor(Spirit* s, Actor* a, Point4d* out);
float spiritRaven_getOnActorFacing(Spirit* s, Actor* a);
bool spiritRaven_checkLandOnActor(Spirit* s, Actor* a);
bool spiritRaven_lowerLadder(Spirit* s, ObjHandle* ladder);
bool spiritRaven_turnSwitchOn(Spirit* s, ObjHandle* sw);
void spiritRavenThread_FlyAndLandOnVuduve();
void spiritRavenThread_LandOnVuduve();
void spiritRavenThread_OrbitToLand();
void spiritRavenThread_Recall();
void spiritRavenThread_FlyAway();
void spiritRavenThread_Follow();
void spiritRavenThread_VuduveDead();
void spiritRavenThread_BringItemToVuduve();
bool spiritRaven_checkAvoidWall(Spirit* s);
bool spiritRaven_setCircleTargetPos(Spirit* s, u32 direction);
// One frame of the switch under the raven's weight; true once at its goal.
bool spiritRaven_moveSwitch(Spirit* s, Obj3D* sw);
void spiritRavenThread_AvoidWall();
void spiritRavenThread_FlyAndCircle();
void spiritRavenThread_Circle();
void spiritRavenThread_RetrieveItem();
void spiritRavenThread_ActivateSwitch();
void spiritRavenThread_ActivateLadder();

// The raven's module-wide flight state.
struct SpiritFlight {
    u16 nextInitialPerch;
    float switchSpeed;
    u8 recallRequest;
    u8 fadingToLook;
    u16 prevWaypos;
    u8 pathIndex;
    Point4d path[9];
    Point4d landingPos;
};
extern SpiritFlight gSpiritFlight;
